/*
 * Splits a settings record into named parts and works out which part changes lead from a stored
 * record to a new one. layOut is the base: holds and diffChanges compare its whole output with
 * what is stored, while onlyAppends and appendChanges compare two records directly, so that a
 * decision costs its new entries and changed closings alone. Callers ask onlyAppends before
 * appendChanges, which relies on the answer for its indexes. The functions share no state; changes
 * are added to the caller's list and nothing is written here.
 */
#include "services/deviceStorage/SettingsParts.h"

#include <algorithm>
#include <stdexcept>

#include "modules/records/Record.h"

namespace vardenix::services::deviceStorage::settingsParts {

namespace {

// The first four are the first byte of a name; the next three are the byte after a service's
// position. The same value therefore means different things by place: 01 opens a service's name at
// byte 0 and marks an entry at byte 5.
constexpr char RECORD_OPENING = '\x00';
constexpr char SERVICE = '\x01';
constexpr char RECORD_CLOSING = '\x02';
constexpr char STAMP = '\x03';
constexpr char SERVICE_OPENING = '\x00';
constexpr char ENTRY = '\x01';
constexpr char SERVICE_CLOSING = '\x02';

// Must match the JSON text exactly, which holds while history is the first field of
// StorageService; serviceClosing throws when it does not.
constexpr std::string_view HISTORY_OPENING = "{\"history\":[";
constexpr std::string_view SERVICES_OPENING = "\"services\":[";

// High byte first, so that names sort in the order of their positions: 255 gives 00 00 00 FF and
// 256 gives 00 00 01 00, which sorts after it.
void appendPosition(std::string& name, std::size_t position)
{
    const auto value = static_cast<std::uint32_t>(position);
    for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((value >> shift) & 0xFF);
}

// Gives 6 bytes: the marker, four of position, the kind. An entry's name adds four more, the
// length of 10 that wellLaidOut looks for.
std::string servicePart(std::size_t service, char kind)
{
    std::string name(1, SERVICE);
    appendPosition(name, service);
    name += kind;
    return name;
}

std::string serviceOpening(std::size_t service)
{
    return (service == 0 ? "" : ",") + std::string(HISTORY_OPENING);
}

// The comma goes before the entry, not after the previous one, so that adding an entry leaves the
// parts already stored untouched.
std::string entryText(const dataFacade::ConsentHistory& entry, std::size_t position)
{
    std::string text;
    if (position > 0) text += ',';
    modules::records::appendJson(text, entry);
    return text;
}

// The service as the record writes it, after its history's entries.
std::string serviceClosing(const StorageService& service)
{
    // Written with an empty history, the service reads {"history":[],"id":... and cutting the 12
    // characters of the opening leaves ],"id":... with the bracket that closes the history.
    const std::string text =
        modules::records::toJson(StorageService{{}, service.id, service.processorId, service.status});
    if (text.compare(0, HISTORY_OPENING.size(), HISTORY_OPENING) != 0) {
        throw std::logic_error("a stored service does not open with its history");
    }
    return text.substr(HISTORY_OPENING.size());
}

}  // namespace

std::string entryPart(std::size_t service, std::size_t entry)
{
    std::string name = servicePart(service, ENTRY);
    appendPosition(name, entry);
    return name;
}

std::string closingPart(std::size_t service)
{
    return servicePart(service, SERVICE_CLOSING);
}

Parts layOut(const StorageSettings& record)
{
    // Written without services, so that the list is the empty "services":[] and the text can be
    // cut between its brackets. A quote inside a value is escaped in JSON, so the search cannot
    // match within the controller id or another text.
    const std::string bare =
        modules::records::toJson(StorageSettings{record.controllerId, record.id, record.language, {}, record.version});
    const std::size_t at = bare.find(std::string(SERVICES_OPENING) + "]");
    if (at == std::string::npos) throw std::logic_error("a stored record does not list its services");
    Parts parts;
    parts.emplace(std::string(1, RECORD_OPENING), bare.substr(0, at + SERVICES_OPENING.size()));
    // Starts with the bracket that closes the list of services, followed by the version.
    parts.emplace(std::string(1, RECORD_CLOSING), bare.substr(at + SERVICES_OPENING.size()));
    for (std::size_t s = 0; s < record.services.size(); ++s) {
        const StorageService& service = record.services[s];
        parts.emplace(servicePart(s, SERVICE_OPENING), serviceOpening(s));
        for (std::size_t i = 0; i < service.history.size(); ++i) {
            parts.emplace(entryPart(s, i), entryText(service.history[i], i));
        }
        parts.emplace(closingPart(s), serviceClosing(service));
    }
    return parts;
}

std::string stampPart(std::string_view writer, std::uint64_t count)
{
    // The count fixed-width, so that a later write's stamp sorts after.
    std::string digits = std::to_string(count);
    // The largest 64-bit count has 20 digits, so the subtraction cannot wrap. A count of 7 becomes
    // nineteen zeros and a 7.
    return std::string(1, STAMP) + std::string(writer) + std::string(20 - digits.size(), '0') + digits + "#";
}

std::string stampOf(const Parts& parts)
{
    // Stamp names sort after all parts of the record, so the first name not below 03 is the stamp
    // if there is one. The first byte is still checked, since the search may land on some other,
    // higher name.
    const auto found = parts.lower_bound(std::string(1, STAMP));
    return found != parts.end() && !found->first.empty() && found->first[0] == STAMP ? found->first : std::string();
}

void dropStamp(const std::string& key, const Parts* parts, std::vector<PartChange>& out)
{
    if (!parts) return;
    std::string stamp = stampOf(*parts);
    // A change without a value removes the part.
    if (!stamp.empty()) out.push_back(PartChange{key, std::move(stamp), std::nullopt});
}

bool holds(const Parts& parts, const StorageSettings& record)
{
    const Parts wanted = layOut(record);
    // With equal counts, finding each wanted part with its text proves that there is no extra one.
    // One stamp is discounted: for 5 wanted parts, 6 stored ones with a stamp can match, 7 cannot.
    const std::size_t stamps = stampOf(parts).empty() ? 0 : 1;
    if (parts.size() != wanted.size() + stamps) return false;
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& part) {
        const auto held = parts.find(part.first);
        return held != parts.end() && held->second == part.second;
    });
}

bool onlyAppends(const StorageSettings& laid, const StorageSettings& next)
{
    if (laid.controllerId != next.controllerId || laid.id != next.id || laid.language != next.language ||
        laid.version != next.version || laid.services.size() != next.services.size()) {
        return false;
    }
    for (std::size_t s = 0; s < laid.services.size(); ++s) {
        const StorageService& before = laid.services[s];
        const StorageService& after = next.services[s];
        // The status is left out on purpose, as it may change. The size check also keeps the
        // indexes of the loop below within the later history.
        if (before.id != after.id || before.processorId != after.processorId ||
            before.history.size() > after.history.size()) {
            return false;
        }
        // Latest first: an entry that differs is most likely a recent one.
        for (std::size_t i = before.history.size(); i-- > 0;) {
            if (!(before.history[i] == after.history[i])) return false;
        }
    }
    return true;
}

void appendChanges(const std::string& key, const StorageSettings& laid, const StorageSettings& next,
                   std::vector<PartChange>& out)
{
    for (std::size_t s = 0; s < next.services.size(); ++s) {
        const StorageService& before = laid.services[s];
        const StorageService& after = next.services[s];
        // Starts behind what is laid already: with 3 entries laid and 5 in the next record,
        // entries 3 and 4 are written. This is right only if the first 3 are equal, which
        // onlyAppends has established.
        for (std::size_t i = before.history.size(); i < after.history.size(); ++i) {
            out.push_back(PartChange{key, entryPart(s, i), entryText(after.history[i], i)});
        }
        // The status stands in the closing part, which holds no history, so a changed status
        // rewrites that small text alone.
        if (before.status != after.status) out.push_back(PartChange{key, closingPart(s), serviceClosing(after)});
    }
}

// Walks the names once in map order and looks at no texts. Each step accepts just the name that
// must come next, so a missing, extra or misplaced part ends the walk with false.
bool wellLaidOut(const Parts& parts)
{
    // Names in order: opening, services (each opening, entries, closing),
    // closing, stamp; positions count up from 0 without a gap.
    const auto positionAt = [](const std::string& name, std::size_t at, std::uint32_t& value) {
        if (name.size() < at + 4) return false;
        value = 0;
        // The cast keeps a byte of 0x80 or more from being sign-extended, which would set the
        // higher bits of the value. The bytes 00 00 01 02 give 258.
        for (std::size_t i = at; i < at + 4; ++i) value = (value << 8) | static_cast<unsigned char>(name[i]);
        return true;
    };
    auto part = parts.begin();
    if (part == parts.end() || part->first != std::string(1, RECORD_OPENING)) return false;
    ++part;
    for (std::uint32_t service = 0; part != parts.end() && !part->first.empty() && part->first[0] == SERVICE;
         ++service) {
        std::uint32_t at = 0;
        if (part->first != servicePart(service, SERVICE_OPENING)) return false;
        ++part;
        // Ends at the first name that is not an entry of this service; the check after the loop
        // then requires that name to be the service's closing.
        for (std::uint32_t entry = 0; part != parts.end() && part->first.size() == 10 &&
                                      positionAt(part->first, 1, at) && at == service && part->first[5] == ENTRY;
             ++entry) {
            std::uint32_t position = 0;
            if (!positionAt(part->first, 6, position) || position != entry) return false;
            ++part;
        }
        if (part == parts.end() || part->first != closingPart(service)) return false;
        ++part;
    }
    if (part == parts.end() || part->first != std::string(1, RECORD_CLOSING)) return false;
    ++part;
    if (part != parts.end() && !part->first.empty() && part->first[0] == STAMP) ++part;
    return part == parts.end();
}

void diffChanges(const std::string& key, const Parts* stored, Parts wanted, std::vector<PartChange>& out)
{
    // The texts move into the changes: a record laid out whole is as large
    // as the history it holds.
    for (auto& [name, value] : wanted) {
        if (stored) {
            const auto held = stored->find(name);
            if (held != stored->end() && held->second == value) continue;
        }
        // Only the text is moved out. The names stay in the map, and the second loop needs them to
        // tell which stored parts are no longer wanted.
        out.push_back(PartChange{key, name, std::move(value)});
    }
    if (!stored) return;
    for (const auto& [name, value] : *stored) {
        if (!name.empty() && name[0] == STAMP) continue;
        if (wanted.count(name) == 0) out.push_back(PartChange{key, name, std::nullopt});
    }
}

}  // namespace vardenix::services::deviceStorage::settingsParts
