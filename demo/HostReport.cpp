#include "demo/HostReport.h"

#include <algorithm>
#include <set>

#include "services/deviceStorage/StorageKeys.h"

namespace vardenix::demo {

namespace {

using services::deviceStorage::StorageKeys;

constexpr std::size_t LABEL_WIDTH = 21;
constexpr std::size_t LINE_WIDTH = 100;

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
    if (target.starts_with(prefix) && target.size() > prefix.size() + 20) {
        const auto dot = target.rfind('.');
        return target.substr(0, prefix.size() + 12) + "..." + (dot == std::string::npos ? "" : target.substr(dot));
    }
    return target;
}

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

}  // namespace

void HostReport::heading(std::string_view title)
{
    out_ << "\n== " << title << '\n';
}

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
    fact("initial layer", entryName(values.initialLayer) +
                              (values.initialLayer == sdk::INITIAL_VIEW::FIRST_LAYER
                                   ? " (the host shows the consent screen)"
                                   : " (no consent screen needed)"));
    fact("variant", entryName(values.variant));
}

void HostReport::serviceLine(const services::settings::Service& service, std::size_t nameWidth)
{
    std::string flags;
    if (service.isEssential) flags += ", essential";
    if (service.isHidden) flags += ", hidden";
    out_ << "    " << mark(service.consent.status) << ' ' << padded(service.name, nameWidth) << "  "
         << padded(service.id, 10) << "  " << historySummary(service.consent.history) << flags << '\n';
}

void HostReport::consentState(const std::vector<services::settings::Category>& categories,
                              const std::vector<services::settings::Service>& services)
{
    std::size_t nameWidth = 0;
    for (const auto& service : services) nameWidth = std::max(nameWidth, service.name.size());
    for (const auto& category : categories) {
        for (const auto& service : category.services) nameWidth = std::max(nameWidth, service.name.size());
    }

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
    bool first = true;
    for (const auto& service : services) {
        if (listed.count(service.id) > 0) continue;
        if (first) line("Services of no category shown to the user");
        first = false;
        serviceLine(service, nameWidth);
    }
    line("[x] consent given, [ ] not given");
}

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
        std::string text = "    ";
        for (std::size_t i = 0; i < event.services.size(); ++i) {
            const auto& entry = event.services[i];
            std::string item = entry.name + " " + (!entry.status ? "?" : (*entry.status ? "on" : "off"));
            if (i + 1 < event.services.size()) item += ",";
            if (text.size() + item.size() + 1 > LINE_WIDTH && text.size() > 4) {
                line(text);
                text = "    ";
            }
            if (text.size() > 4) text += ' ';
            text += item;
        }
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
        std::string text = padded(request.method, 5) + padded(shortTarget(target), 58) + " " +
                           std::to_string(exchange.status);
        if (!exchange.note.empty()) text += "  " + exchange.note;
        line(text);
    }
}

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
    const std::set<std::string> own{settingsKey, interactionKey, bufferKey, tcfKey};
    for (const auto& [key, value] : state.values) {
        if (key.starts_with("IABTCF_")) {
            iab.push_back(key + " = " + value);
        } else if (own.count(key) == 0) {
            others.push_back(key);
        }
    }
    if (iab.empty()) fact("IABTCF_ keys", "none");
    for (std::size_t i = 0; i < iab.size(); ++i) fact(i == 0 ? "IABTCF_ keys" : "", iab[i]);
    if (!others.empty()) {
        std::string list;
        for (const auto& key : others) list += (list.empty() ? "" : ", ") + key;
        fact("other keys", list);
    }
}

}  // namespace vardenix::demo
