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
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool isKnown(const UserCountry& country)
{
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

// Outlives the Location only as long as a lookup's callbacks hold it; they
// check `alive` before touching anything.
struct Location::State {
    Debug debug;
    UserCountry userCountry;
    bool alive = true;
};

Location::Location(api::Api& api, Debug debug) : api_(api), state_(std::make_shared<State>())
{
    state_->debug = std::move(debug);
}

Location::~Location()
{
    state_->alive = false;
}

void Location::getIsUserInEU(Callback callback, OnError onError)
{
    if (isKnown(state_->userCountry)) {
        if (callback) callback(countsAsInEU(state_->userCountry));
        return;
    }
    auto state = state_;
    api_.fetchUserCountry(
        [state, callback](api::LocationData answer) {
            if (!state->alive) return;
            state->userCountry =
                UserCountry{std::move(answer.clientLocation.countryCode), std::move(answer.clientLocation.countryName)};
            if (callback) callback(countsAsInEU(state->userCountry));
        },
        [state, onError](const sdk::VXError& error) {
            if (!state->alive) return;
            if (state->debug) state->debug("Error: " + error.message);
            if (onError) onError(error);
        });
}

void Location::resetInstance()
{
    state_->userCountry = UserCountry{};
}

UserCountry Location::userCountry() const
{
    return state_->userCountry;
}

}  // namespace vardenix::services::location
