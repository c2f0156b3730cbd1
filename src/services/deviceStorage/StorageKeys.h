#pragma once

#include <string_view>

#include <boost/describe/enum.hpp>

namespace vardenix::services::deviceStorage {

// The keys the system keeps in the device's store, besides the "IABTCF_"
// keys, which are named by the fields of IABTCF_KEYS.
//   SETTINGS          the stored consent state (JSON of StorageSettings)
//   USER_INTERACTION  "true" once the user has decided through the facade
//   CONSENTS_BUFFER   consent saves the backend has not accepted yet (each is
//                     buffered before it is sent; see ConsentBuffer.h)
//   TC_STRING         declared only; nothing reads or writes it
//   TCF               the disclosed vendors and the last TC string (JSON of StorageTCF)
//   CMP_ID            written only when the host asks
BOOST_DEFINE_ENUM_CLASS(StorageKeys, SETTINGS, USER_INTERACTION, CONSENTS_BUFFER, TC_STRING, TCF, CMP_ID)

// The key text under which the entry's value is stored.
constexpr std::string_view text(StorageKeys key)
{
    switch (key) {
    case StorageKeys::SETTINGS: return "vx_settings";
    case StorageKeys::USER_INTERACTION: return "vx_user_interaction";
    case StorageKeys::CONSENTS_BUFFER: return "vx_consents_buffer";
    case StorageKeys::TC_STRING: return "vx_tc_string";
    case StorageKeys::TCF: return "vx_tcf";
    case StorageKeys::CMP_ID: return "CMP-ID";
    }
    return "";
}

}  // namespace vardenix::services::deviceStorage
