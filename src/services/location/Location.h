#pragma once

#include <string>
#include <string_view>

#include "modules/helpers/Callbacks.h"
#include "modules/helpers/DebugLog.h"
#include "modules/helpers/Lifetime.h"
#include "modules/records/Record.h"
#include "sdk/PublicRecords.h"

namespace vardenix::services::api {
class Api;
}

namespace vardenix::services::location {

// The user's country as the backend named it; kept in memory only.
struct UserCountry {
    std::string code;
    std::string name;
    bool operator==(const UserCountry&) const = default;
};
VARDENIX_RECORD(UserCountry, (code, name))

// Whether `countryCode`, upper-cased (ASCII only, whatever the locale), is
// one of Constants::EU_COUNTRIES.
bool isEUCountry(std::string_view countryCode);

// Answers whether the user is in the European Union, from the country the
// backend sees the client in. The country is asked for once and kept for the
// life of the object; only an answer with both a code and a name is kept
// for good, otherwise the next question asks the backend again.
//
// Main thread only. If the Location is destroyed while a lookup is under
// way, the lookup's answer is dropped and neither callback is called.
class Location {
public:
    // `api` must outlive the Location.
    Location(api::Api& api, modules::helpers::Debug debug);
    ~Location();
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;

    // Calls exactly one of `callback` (with whether the user is in the EU)
    // and `onError`, exactly once.
    //
    // With a kept country (non-empty code and name) `callback` runs before
    // this returns. Otherwise the backend is asked and the answer arrives
    // later on the main queue: the answered country is kept, whatever it
    // holds, and decides. A failed lookup logs "Error: " and the message
    // through the debug logger, keeps nothing and hands the backend client's
    // error to `onError` unchanged.
    //
    // An empty or blank country code names no country, so it is not taken
    // for a country outside the EU: the user counts as in the EU, and no
    // consent is assumed for someone whose location is unknown.
    void getIsUserInEU(modules::helpers::OnSuccess<bool> callback, modules::helpers::OnError onError);

    // Forgets the kept country.
    void resetInstance();

    UserCountry userCountry() const;

private:
    api::Api& api_;
    modules::helpers::DebugLog log_;
    UserCountry userCountry_;
    // Last, so that it ends first: a lookup answered while the Location goes
    // down finds it gone.
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::location
