// Any text as the stored TCF record: it reads (or reads as absent), and the
// writes that keep one half of it keep exactly what the reader saw.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/StoredValues.h"

using namespace vardenix;
using services::deviceStorage::StorageTCF;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietConsole();
    auto& storage = fuzz::deviceStorage();
    if (!storage.setValue("vx_tcf", std::string(fuzz::asText(data, size)))) fuzz::fail("store write failed");

    const StorageTCF tcf = storage.fetchTCFData();
    if (storage.fetchTCString() != tcf.tcString) fuzz::fail("TC string differs from the record's");

    if (!storage.saveTCString("CPzHq4APzHq4AAHABBENAUEAAP_gAAAAAAAAAA")) fuzz::fail("store write failed");
    if (storage.fetchTCFData().vendorsDisclosed != tcf.vendorsDisclosed) fuzz::fail("saveTCString lost the vendors");
    if (!storage.saveVendorsDisclosed({1, 7})) fuzz::fail("store write failed");
    if (storage.fetchTCString() != "CPzHq4APzHq4AAHABBENAUEAAP_gAAAAAAAAAA") fuzz::fail("saveVendorsDisclosed");

    if (!storage.saveTCFData(tcf)) fuzz::fail("store write failed");
    if (!(storage.fetchTCFData() == tcf)) fuzz::fail("the record written back reads differently");
    return 0;
}
