/*
 * Decides whether the user is in the EU by matching a country code against a fixed list. A
 * complete country already held answers at once; otherwise the backend is asked, and its answer is
 * stored and then judged by the same rule, so both paths agree. Both lookup handlers capture
 * `this`, which is why they are passed through the lifetime guard.
 */
#include "services/location/Location.h"

#include <algorithm>
#include <utility>

#include "modules/helpers/Text.h"
#include "services/api/Api.h"
#include "services/location/Constants.h"

namespace vardenix::services::location {

namespace {

char asciiUpper(char c)
{
    // Plain arithmetic keeps the result independent of the locale: 'd' becomes 'D', and a byte
    // outside a-z passes unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isKnown(const UserCountry& country)
{
    // Tests for empty, not blank: a code of one space with a name counts as known, and is then
    // answered as in the EU without a new request.
    return !country.code.empty() && !country.name.empty();
}

using modules::helpers::isBlank;

// A code that is empty or blank names no country; the user's consent is
// then not assumed, as it would be for a country outside the EU.
bool countsAsInEU(const UserCountry& country)
{
    return isBlank(country.code) || isEUCountry(country.code);
}

}  // namespace

bool isEUCountry(std::string_view countryCode)
{
    std::string upper(countryCode);
    std::transform(upper.begin(), upper.end(), upper.begin(), asciiUpper);
    const auto& countries = Constants::EU_COUNTRIES;
    return std::find(countries.begin(), countries.end(), upper) != countries.end();
}

Location::Location(api::Api& api, modules::helpers::Debug debug) : api_(api), log_(std::move(debug)) {}

Location::~Location() = default;

void Location::getIsUserInEU(modules::helpers::OnSuccess<bool> callback, modules::helpers::OnError onError)
{
    if (isKnown(userCountry_)) {
        if (callback) callback(countsAsInEU(userCountry_));
        return;
    }
    auto answered = [this, callback](api::LocationData answer) {
        // Stored before the callback runs, so a callback that reads the country or asks again
        // already sees this answer.
        userCountry_ =
            UserCountry{std::move(answer.clientLocation.countryCode), std::move(answer.clientLocation.countryName)};
        if (callback) callback(countsAsInEU(userCountry_));
    };
    auto failed = [this, onError](const sdk::VXError& error) {
        log_([&] { return "Error: " + error.message; });
        if (onError) onError(error);
    };
    api_.fetchUserCountry(lifetime_.guard(std::move(answered)), lifetime_.guard(std::move(failed)));
}

void Location::resetInstance()
{
    userCountry_ = UserCountry{};
}

UserCountry Location::userCountry() const
{
    return userCountry_;
}

}  // namespace vardenix::services::location
