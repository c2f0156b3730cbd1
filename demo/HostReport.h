#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum_to_string.hpp>

#include "modules/events/Event.h"
#include "sdk/PublicRecords.h"
#include "services/deviceStorage/ConsentBuffer.h"
#include "services/deviceStorage/StorageSettings.h"
#include "services/deviceStorage/StorageTCF.h"
#include "services/iabtcf/cmpApi/Value.h"
#include "services/settings/Category.h"
#include "services/settings/Service.h"
#include "tests/support/FakeBackend.h"

namespace vardenix::demo {

// What the device's key-value store holds: every key as text, and the SDK's
// own keys as the SDK reads them.
struct StoredState {
    std::string file;
    std::map<std::string, std::string> values;
    services::deviceStorage::StorageSettings settings;
    bool settingsExist = false;
    services::deviceStorage::ConsentBuffer buffer;
    services::deviceStorage::StorageTCF tcf;
};

// Writes what the demo host sees, as indented sections, to one stream.
class HostReport {
public:
    explicit HostReport(std::ostream& out) : out_(out) {}

    void heading(std::string_view title);
    // "  <label>  <value>", labels aligned.
    void fact(std::string_view label, std::string_view value);
    void line(std::string_view text);
    void blank();

    void initialView(const sdk::InitialUIValues& values);
    // The categories shown to the user with their services, then the
    // services of no shown category; a service listed under a category is
    // not repeated.
    void consentState(const std::vector<services::settings::Category>& categories,
                      const std::vector<services::settings::Service>& services);
    // Events numbered from `firstNumber`.
    void events(const std::vector<modules::events::Event>& events, std::size_t firstNumber);
    void traffic(const std::vector<testing::Exchange>& exchanges);
    void storedState(const StoredState& state);
    // What a CMP API command answered (the callback's list), or that it is
    // still waiting when `answer` is absent.
    void cmpAnswer(std::string_view command, const std::optional<services::iabtcf::cmpApi::Values>& answer);

private:
    void serviceLine(const services::settings::Service& service, std::size_t nameWidth);

    std::ostream& out_;
};

// "FIRST_LAYER", "IMPLICIT", ...: the entry's name.
template <class E>
std::string entryName(E value)
{
    return boost::describe::enum_to_string(value, "?");
}

}  // namespace vardenix::demo
