/*
 * Writes the demo's findings to out_ as indented plain text, a section per method. The section
 * methods build their rows with fact(), which puts a value behind a fixed-width label, and line(),
 * which prints free text; serviceLine() and a few wider rows write to the stream directly. The
 * unnamed helpers turn optionals, histories and id maps into words, so that an absent value shows
 * up as text instead of a gap. These methods change nothing they are given and depend on no
 * earlier call.
 */
#include "demo/HostReport.h"

#include <algorithm>
#include <set>
#include <type_traits>

#include "services/deviceStorage/StorageKeys.h"
#include "services/iabtcf/cmpApi/response/Ping.h"
#include "services/iabtcf/cmpApi/response/TCData.h"

namespace vardenix::demo {

namespace {

using services::deviceStorage::StorageKeys;

// Values start at column 23 after the two-space indent: "initial layer" has 13 characters and gets
// 8 spaces. A label of 21 or more characters would touch its value.
constexpr std::size_t LABEL_WIDTH = 21;
constexpr std::size_t LINE_WIDTH = 100;

// Text longer than `width` is kept whole, so a long value shifts the columns after it but loses
// nothing. Width counts bytes, not displayed characters.
std::string padded(std::string_view text, std::size_t width)
{
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many)
{
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Long hexadecimal names (consent-template files) shortened for the listing.
std::string shortTarget(const std::string& target)
{
    constexpr std::string_view prefix = "/consent-templates/";
    // Names of up to 20 characters, extension included, stay whole. Longer ones keep 12
    // characters, "..." and everything from the last dot, so a name of 64 digits plus ".json"
    // shrinks from 69 characters to 12 + 3 + 5 = 20.
    if (target.starts_with(prefix) && target.size() > prefix.size() + 20) {
        const auto dot = target.rfind('.');
        return target.substr(0, prefix.size() + 12) + "..." + (dot == std::string::npos ? "" : target.substr(dot));
    }
    return target;
}

// Takes the last element as the latest decision, so the history must be in oldest-first order. The
// early return is needed because back() on an empty vector is undefined.
std::string historySummary(const std::vector<services::dataFacade::ConsentHistory>& history)
{
    if (history.empty()) return "no history";
    const auto& last = history.back();
    return plural(history.size(), "history entry", "history entries") + ", last " + entryName(last.action) + " (" +
           entryName(last.type) + ")";
}

std::string mark(bool status)
{
    return status ? "[x]" : "[ ]";
}

std::string flag(bool value)
{
    return value ? "true" : "false";
}

// The branch is chosen at compile time because std::to_string does not accept a std::string, so an
// ordinary if would not compile. bool has its own branch since to_string would print it as 1 or 0.
template <class T>
std::string orNone(const std::optional<T>& value)
{
    if (!value) return "none";
    if constexpr (std::is_same_v<T, bool>) {
        return flag(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return *value;
    } else {
        return std::to_string(*value);
    }
}

// The ids set in a response's id map, as "1, 3, 4"; "none" when none is.
std::string setIds(const services::iabtcf::cmpApi::response::BooleanVectorOrString& ids)
{
    // The value holds either a map or a string. A null map means that the string is held and is
    // shown as it is; std::get would throw if it were asked for the alternative not held.
    const auto* entries = ids.map();
    if (entries == nullptr) return std::get<std::string>(ids.value);
    std::string out;
    for (const auto& [id, set] : *entries) {
        if (set) out += (out.empty() ? "" : ", ") + id;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

void HostReport::heading(std::string_view title)
{
    out_ << "\n== " << title << '\n';
}

// An empty label still fills the label column, which is how the other methods print continuation
// rows aligned under the first value.
void HostReport::fact(std::string_view label, std::string_view value)
{
    out_ << "  " << padded(label, LABEL_WIDTH) << value << '\n';
}

void HostReport::line(std::string_view text)
{
    out_ << "  " << text << '\n';
}

void HostReport::blank()
{
    out_ << '\n';
}

void HostReport::initialView(const sdk::InitialUIValues& values)
{
    // Every layer other than FIRST_LAYER is reported as needing no consent screen.
    fact("initial layer", entryName(values.initialLayer) + (values.initialLayer == sdk::INITIAL_VIEW::FIRST_LAYER
                                                                ? " (the host shows the consent screen)"
                                                                : " (no consent screen needed)"));
    fact("variant", entryName(values.variant));
}

// The caller supplies `nameWidth` so that the rows of several lists line up; it should be the
// longest name among them.
void HostReport::serviceLine(const services::settings::Service& service, std::size_t nameWidth)
{
    std::string flags;
    if (service.isEssential) flags += ", essential";
    if (service.isHidden) flags += ", hidden";
    out_ << "    " << mark(service.consent.status) << ' ' << padded(service.name, nameWidth) << "  "
         << padded(service.id, 10) << "  " << historySummary(service.consent.history) << flags << '\n';
}

// Prints the categories with their services first, then the services that no category contained.
// The name width is measured over both lists beforehand because their rows share one layout.
void HostReport::consentState(const std::vector<services::settings::Category>& categories,
                              const std::vector<services::settings::Service>& services)
{
    std::size_t nameWidth = 0;
    for (const auto& service : services) nameWidth = std::max(nameWidth, service.name.size());
    for (const auto& category : categories) {
        for (const auto& service : category.services) nameWidth = std::max(nameWidth, service.name.size());
    }

    // Ids already printed under a category. The set is consulted for the second list alone, so a
    // service that sits in two categories appears under both.
    std::set<std::string> listed;
    for (const auto& category : categories) {
        std::string title = category.label + " (" + category.slug;
        if (category.isEssential) title += ", essential";
        if (category.isHidden) title += ", hidden";
        title += ")";
        line(title);
        if (category.services.empty()) out_ << "    (no services)\n";
        for (const auto& service : category.services) {
            serviceLine(service, nameWidth);
            listed.insert(service.id);
        }
    }
    // The title waits for the first unlisted service, so it does not appear when the categories
    // cover everything.
    bool first = true;
    for (const auto& service : services) {
        if (listed.count(service.id) > 0) continue;
        if (first) line("Services of no category shown to the user");
        first = false;
        serviceLine(service, nameWidth);
    }
    line("[x] consent given, [ ] not given");
}

// Numbering continues from `firstNumber`, so a caller printing events in batches can keep one
// sequence: three events starting at 4 are shown as #4 to #6.
void HostReport::events(const std::vector<modules::events::Event>& events, std::size_t firstNumber)
{
    if (events.empty()) {
        line("none");
        return;
    }
    std::size_t number = firstNumber;
    for (const auto& event : events) {
        const std::string type = event.type ? entryName(*event.type) : "no type";
        std::string title = "#";
        title += std::to_string(number++);
        title += ' ';
        title += event.name;
        title += ", ";
        title += type;
        title += ", ";
        title += plural(event.services.size(), "service", "services");
        line(title);
        // The four spaces are the indent of an empty row, so a size above 4 means that the row
        // already holds an item.
        std::string text = "    ";
        for (std::size_t i = 0; i < event.services.size(); ++i) {
            const auto& entry = event.services[i];
            // The status has three states: "?" when the event carries none, otherwise "on" or
            // "off".
            std::string item = entry.name + " " + (!entry.status ? "?" : (*entry.status ? "on" : "off"));
            if (i + 1 < event.services.size()) item += ",";
            // The 1 is for the space before the item. A row of 90 characters takes an item of 9
            // (exactly 100) but not one of 10. An item too long for any row is printed on its own
            // instead of leaving an empty row before it. line() adds two more spaces, so a full
            // row prints as 102 characters.
            if (text.size() + item.size() + 1 > LINE_WIDTH && text.size() > 4) {
                line(text);
                text = "    ";
            }
            if (text.size() > 4) text += ' ';
            text += item;
        }
        // Prints the last, partly filled row; an event without services ends with its title.
        if (text.size() > 4) line(text);
    }
}

void HostReport::traffic(const std::vector<testing::Exchange>& exchanges)
{
    if (exchanges.empty()) {
        line("no requests");
        return;
    }
    for (const auto& exchange : exchanges) {
        const auto& request = exchange.request;
        const std::string target = request.query.empty() ? request.path : request.path + "?" + request.query;
        // A target of more than 58 characters is not cut here and pushes the status to the right.
        std::string text =
            padded(request.method, 5) + padded(shortTarget(target), 58) + " " + std::to_string(exchange.status);
        if (!exchange.note.empty()) text += "  " + exchange.note;
        line(text);
    }
}

// Presence is judged by the raw key/value map, while details come from the parsed members of
// `state`. That is what lets the report tell a missing key from one whose content is empty or
// could not be used.
void HostReport::storedState(const StoredState& state)
{
    const std::string settingsKey(text(StorageKeys::SETTINGS));
    const std::string interactionKey(text(StorageKeys::USER_INTERACTION));
    const std::string bufferKey(text(StorageKeys::CONSENTS_BUFFER));
    const std::string tcfKey(text(StorageKeys::TCF));
    auto has = [&](const std::string& key) { return state.values.count(key) > 0; };

    fact("file", state.file);

    if (!has(settingsKey)) {
        fact(settingsKey, "absent");
    } else if (!state.settingsExist) {
        // The key exists, yet settingsExist is false, so the parsed settings are not printed.
        fact(settingsKey, "present but incomplete (not read as stored settings)");
    } else {
        const auto& settings = state.settings;
        fact(settingsKey, "settings " + settings.id + ", version " + settings.version + ", language " +
                              settings.language + ", " + plural(settings.services.size(), "service", "services"));
        fact("", "controller id " + settings.controllerId);
        for (const auto& service : settings.services) {
            out_ << "    " << mark(service.status) << ' ' << padded(service.id, 10) << "  "
                 << historySummary(service.history) << '\n';
        }
    }

    // Shown exactly as stored, without interpretation.
    if (const auto found = state.values.find(interactionKey); found != state.values.end()) {
        fact(interactionKey, found->second);
    } else {
        fact(interactionKey, "absent (the user has not decided through the host)");
    }

    if (!has(bufferKey)) {
        fact(bufferKey, "absent");
    } else if (state.buffer.empty()) {
        fact(bufferKey, "empty (every save reached the backend)");
    } else {
        fact(bufferKey, plural(state.buffer.size(), "decision", "decisions") +
                            " waiting to be sent again (the SDK retries every 5 minutes)");
    }

    if (!has(tcfKey)) {
        fact(tcfKey, "absent");
    } else {
        fact(tcfKey, plural(state.tcf.vendorsDisclosed.size(), "vendor", "vendors") + " disclosed, TC string " +
                         (state.tcf.tcString.empty() ? "empty" : state.tcf.tcString));
    }

    std::vector<std::string> iab;
    std::vector<std::string> others;
    // Keys already reported above, kept out of the "other keys" row. Those others are listed by
    // name alone, whereas IABTCF_ keys are shown with their values.
    const std::set<std::string> own{settingsKey, interactionKey, bufferKey, tcfKey};
    for (const auto& [key, value] : state.values) {
        if (key.starts_with("IABTCF_")) {
            iab.push_back(key + " = " + value);
        } else if (own.count(key) == 0) {
            others.push_back(key);
        }
    }
    if (iab.empty()) fact("IABTCF_ keys", "none");
    // The label stands on the first row and the rest align under it. When there are no such keys
    // the loop does not run and the "none" row above stands alone.
    for (std::size_t i = 0; i < iab.size(); ++i) fact(i == 0 ? "IABTCF_ keys" : "", iab[i]);
    if (!others.empty()) {
        std::string list;
        for (const auto& key : others) list += (list.empty() ? "" : ", ") + key;
        fact("other keys", list);
    }
}

// Works from the least to the most complete answer: nothing yet, refused, no response object, then
// Ping or TCData. Each case returns, so the later code can rely on what the earlier checks
// settled.
void HostReport::cmpAnswer(std::string_view command, const std::optional<services::iabtcf::cmpApi::Values>& answer)
{
    namespace cmpApi = services::iabtcf::cmpApi;
    std::string label = "\"";
    label.append(command).push_back('"');
    if (!answer) {
        fact(label, "no answer yet (the call waits for a TC model)");
        return;
    }
    if (!cmpApi::isAnswer(*answer)) {
        fact(label, "refused");
        return;
    }
    // Two kinds of absence become one null here: the first value being of another type, and a
    // shared_ptr that is itself empty. The raw pointer borrows from `answer` and is used within
    // this call.
    const auto* held = answer->front().getIf<std::shared_ptr<cmpApi::response::Response>>();
    const cmpApi::response::Response* response = held ? held->get() : nullptr;
    if (response == nullptr) {
        fact(label, "answered without a response");
        return;
    }
    // These fields belong to the base response, so they are collected before the type is known and
    // reused in all three outcomes below.
    const std::string common = "cmpId " + orNone(response->cmpId) + ", cmpVersion " + orNone(response->cmpVersion) +
                               ", gdprApplies " + orNone(response->gdprApplies) + ", tcfPolicyVersion " +
                               std::to_string(response->tcfPolicyVersion);
    if (const auto* ping = dynamic_cast<const cmpApi::response::Ping*>(response)) {
        fact(label, "cmpLoaded " + flag(ping->cmpLoaded) + ", cmpStatus " + entryName(ping->cmpStatus) +
                        ", displayStatus " + entryName(ping->displayStatus) + ", apiVersion " + ping->apiVersion +
                        ", gvlVersion " + std::to_string(ping->gvlVersion));
        fact("", common);
        return;
    }
    if (const auto* data = dynamic_cast<const cmpApi::response::TCData*>(response)) {
        fact(label, "cmpStatus " + entryName(data->cmpStatus) + ", eventStatus " +
                        (data->eventStatus ? entryName(*data->eventStatus) : std::string("none")) + ", " + common);
        fact("", "tcString " + orNone(data->tcString));
        fact("", "isServiceSpecific " + flag(data->isServiceSpecific) + ", purposeOneTreatment " +
                     flag(data->purposeOneTreatment) + ", publisherCC " + orNone(data->publisherCC));
        // Purpose and vendor blocks are optional; a missing one leaves out its rows, while a
        // present one with no id set prints "none".
        if (data->purpose) {
            fact("", "purpose consents: " + setIds(data->purpose->consents));
            fact("", "purpose legitimate interests: " + setIds(data->purpose->legitimateInterests));
        }
        if (data->vendor) {
            fact("", "vendor consents: " + setIds(data->vendor->consents));
            fact("", "vendor legitimate interests: " + setIds(data->vendor->legitimateInterests));
        }
        if (data->specialFeatureOptins) fact("", "special feature opt-ins: " + setIds(*data->specialFeatureOptins));
        return;
    }
    // A response of any other type is reported by its base fields alone.
    fact(label, common);
}

}  // namespace vardenix::demo
