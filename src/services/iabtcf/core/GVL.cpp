/*
 * Loads a vendor list and answers which vendors declare a given purpose or feature. The
 * constructor settles the source: a given or cached list is taken in at once, otherwise
 * readyPromise has to download it. Both routes end in populate, which stores the declarations,
 * rebuilds the vendor indexes through mapVendors and feeds the caches that loaders of one context
 * share. The getVendorsWith queries read those indexes and throw until they exist. setBaseUrl must
 * run before a loader is constructed, even for one that is handed its list.
 */
#include "services/iabtcf/core/GVL.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Text.h"
#include "platform/foundation/Console.h"
#include "platform/foundation/Context.h"
#include "platform/foundation/MainQueue.h"
#include "services/iabtcf/core/model/gvl/VendorListReader.h"

namespace vardenix::services::iabtcf::core {

namespace {

using errors::GVLError;
using model::gvl::ByPurposeVendorMap;
using model::gvl::Declarations;
using model::gvl::IdMap;
using model::gvl::Vendor;
using model::gvl::VendorList;
using IdSet = std::vector<std::int32_t>;

// The IAB's own list host: publishers must serve their own copy.
constexpr std::string_view OFFICIAL_LIST_HOST = "vendor-list.consensu.org";

// What every loader of one context shares.
struct GVLState {
    GVLState()
    {
        vendorListCache.reserve(8);
        languageCache.reserve(8);
    }
    // None until setBaseUrl runs, and baseUrl throws until then. An empty text counts as set; the
    // constructor refuses it only when it was not handed a list.
    std::optional<std::string> baseUrl;
    // File names are appended to the base URL, which ends in a slash. replaceAll fills in the
    // placeholders, so version 7 gives archives/vendor-list-v7.json.
    std::string languageFilename = "purposes-[LANG].json";
    std::string latestFilename = "vendor-list.json";
    std::string versionedFilename = "archives/vendor-list-v[VERSION].json";
    // List version to list; 0 holds the latest list.
    std::unordered_map<std::int32_t, std::shared_ptr<const VendorList>> vendorListCache;
    // Upper-case language code to a list holding only that language's texts.
    std::unordered_map<std::string, std::shared_ptr<const VendorList>> languageCache;
    // consentLanguages hands out this same object, so a change made through it affects which codes
    // changeLanguage accepts.
    std::shared_ptr<model::ConsentLanguages> consentLanguages = std::make_shared<model::ConsentLanguages>();
};

GVLState& stateOf(platform::Context& context)
{
    return context.processState().get<GVLState>();
}

using modules::helpers::asciiLower;
using modules::helpers::asciiUpper;
using modules::helpers::isBlank;
using modules::helpers::reasonOf;

// Counts bytes, so a single two-byte UTF-8 character passes the size test but fails the letter
// test.
bool isTwoAsciiLetters(std::string_view text)
{
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    return text.size() == 2 && letter(text[0]) && letter(text[1]);
}

// Each search resumes behind the inserted value, so a value that contains the placeholder is not
// expanded again. The placeholder must not be empty: find would match at every position and the
// loop would not end.
std::string replaceAll(std::string text, std::string_view placeholder, std::string_view value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

// "GVLError: message" for the core's errors, the message for any other.
std::string textForm(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const errors::TCFError*>(&failure)) {
        return error->name() + ": " + error->message();
    }
    return failure.what();
}

// The type of a stored exception is visible only by throwing it again, so the pointer must not be
// null. TCFError is caught first to keep its name in the text.
std::string textForm(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const errors::TCFError& e) {
        return textForm(e);
    } catch (...) {
        return modules::helpers::reasonOf(failure);
    }
}

void printError(const std::exception_ptr& failure)
{
    platform::Console::line("error: " + textForm(failure));
}

using LoadAnswer = std::shared_ptr<modules::helpers::Answer<>>;

// The one answer of readyPromise or changeLanguage. Callers' callbacks never
// break the loader: a throw is printed on the loader's "error: ..." line and
// ends there.
LoadAnswer loadAnswer(const char* operation, GVL::Done onDone, GVL::OnGVLError onError)
{
    modules::helpers::OnError failure;
    // Without an error callback the handler stays empty instead of wrapping an empty function,
    // which would throw when called. With one, the caller receives a GVLError that carries only
    // the message.
    if (onError) {
        failure = [onError = std::move(onError)](const sdk::VXError& error) { onError(GVLError(error.message)); };
    }
    auto answer = std::make_shared<modules::helpers::Answer<>>(operation, std::move(onDone), std::move(failure));
    answer->onThrow(printError);
    return answer;
}

void fail(const LoadAnswer& answer, const std::string& message)
{
    answer->fail(sdk::VXError{message});
}

bool isLoopbackIPv4(std::string_view host)
{
    int octets = 0;
    // Minus one marks that no part has been read yet, so only the first part is remembered.
    int first = -1;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (error != std::errc() || end != part.data() + part.size() || value > 255) return false;
        if (first < 0) first = value;
        ++octets;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return octets == 4 && first == 127;
}

// Whether `url` is one the loader may download from: https with a host, or
// plain http to this machine only.
bool isAllowedUrl(std::string_view url)
{
    const std::string lower = asciiLower(url.substr(0, 8));
    bool secure = false;
    if (lower.starts_with("https://")) {
        secure = true;
        url.remove_prefix(8);
    } else if (lower.starts_with("http://")) {
        url.remove_prefix(7);
    } else {
        return false;
    }
    // The host part ends at the first slash, question mark or hash, so an @ or colon in the path
    // or query cannot affect the checks below.
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    // Anything up to the last @ is user information, not the host. Without this step
    // "localhost@other" with plain http would not be judged by "other", the machine actually
    // addressed.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    // An IPv6 host contains colons itself, so its end is found by the bracket: "[::1]:8080" splits
    // into "[::1]" and ":8080". The brackets stay part of the host, as the comparison at the end
    // expects.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        port = authority.substr(close + 1);
    } else {
        const std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    }
    // The port still starts with its colon here. Text after a closing bracket that does not begin
    // with a colon is refused, while a colon without digits is accepted.
    if (!port.empty()) {
        if (port.front() != ':' ||
            !std::all_of(port.begin() + 1, port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return false;
        }
    }
    if (host.empty() || isBlank(host)) return false;
    if (secure) return true;
    const std::string name = asciiLower(host);
    return name == "localhost" || name == "[::1]" || isLoopbackIPv4(name);
}

void addOnce(IdSet& set, std::int32_t vendorId)
{
    // Vendors are added one after the other, so a repeat can only be the last.
    if (set.empty() || set.back() != vendorId) set.push_back(vendorId);
}

// Gives every declared id an empty set. mapVendors only fills sets it finds, so an id that a
// vendor names but the list does not declare is ignored. A null map yields no sets.
template <class Item>
IdMap<IdSet> emptySets(const std::shared_ptr<const IdMap<Item>>& items)
{
    IdMap<IdSet> sets;
    if (!items) return sets;
    sets.reserve(items->size());
    for (const auto& [key, item] : *items) sets.put(key, IdSet{});
    return sets;
}

// The same pointer is equal without comparing contents. A null map differs from an empty one.
template <class Map>
bool sameMap(const Map& a, const Map& b)
{
    return a == b || (a && b && *a == *b);
}

}  // namespace

// Lists of vendor ids under each declared purpose or feature id; a purpose has separate lists for
// consent, legInt and flexible. mapVendors builds a new instance on each run, so the four maps
// belong to the same selection.
struct GVL::Indexes {
    IdMap<ByPurposeVendorMap> byPurposeVendorMap;
    IdMap<IdSet> bySpecialPurposeVendorMap;
    IdMap<IdSet> byFeatureVendorMap;
    IdMap<IdSet> bySpecialFeatureVendorMap;
};

GVL::GVL(std::shared_ptr<platform::Context> context, VersionOrVendorList versionOrVendorList)
    : GVL(std::move(context), Fields{.versionOrVendorList = std::move(versionOrVendorList)})
{
}

GVL::GVL(std::shared_ptr<platform::Context> context, Fields fields)
    : VendorList(std::move(fields.lastUpdated), fields.gvlSpecificationVersion, fields.vendorListVersion,
                 fields.tcfPolicyVersion, std::move(fields.vendors), std::move(fields.purposes),
                 std::move(fields.features), std::move(fields.specialFeatures), std::move(fields.specialPurposes),
                 std::move(fields.stacks)),
      context_(context ? std::move(context) : throw std::invalid_argument("GVL needs a context")),
      versionOrVendorList_(std::move(fields.versionOrVendorList)),
      json_(context_)
{
    // Throws GVLError if no base URL was ever set. The copy kept here serves list downloads, so a
    // later setBaseUrl does not redirect them; changeLanguage reads the shared value afresh.
    downloadBase_ = baseUrl(*context_);
    GVLState& state = stateOf(*context_);

    // A null list pointer does not count as a list and falls through to the latest list.
    if (const auto* list = std::get_if<std::shared_ptr<const VendorList>>(&versionOrVendorList_); list && *list) {
        populate(**list);
        return;
    }
    if (isBlank(downloadBase_)) throw GVLError("must specify GVL.baseUrl before loading GVL json");

    // Only a positive integer asks for a particular version. Zero, a negative number or another
    // alternative of the variant means the latest list.
    if (const auto* version = std::get_if<std::int32_t>(&versionOrVendorList_); version && *version > 0) {
        if (const auto cached = state.vendorListCache.find(*version); cached != state.vendorListCache.end()) {
            populate(*cached->second);
            return;
        }
        // Only the address is prepared; nothing is fetched until readyPromise runs.
        versionedUrl_ = downloadBase_ + replaceAll(state.versionedFilename, "[VERSION]", std::to_string(*version));
        return;
    }
    // isLatest_ stays false on this path, so readyPromise has nothing to download and populate
    // leaves slot 0 alone.
    if (const auto cached = state.vendorListCache.find(0); cached != state.vendorListCache.end()) {
        populate(*cached->second);
        return;
    }
    isLatest_ = true;
}

GVL::~GVL()
{
    // Pending callbacks capture this and are wrapped by lifetime_.guard, so the lifetime is ended
    // before the members go away.
    lifetime_.end();
}

// Runs the whole constructor again with the current fields. If versionOrVendorList_ holds a list,
// or its version is cached, populate then replaces the fields passed in.
std::shared_ptr<GVL> GVL::copy() const
{
    return std::make_shared<GVL>(context_, Fields{versionOrVendorList_, lastUpdated(), gvlSpecificationVersion(),
                                                  vendorListVersion(), tcfPolicyVersion(), vendors(), features(),
                                                  purposes(), specialFeatures(), specialPurposes(), stacks()});
}

// Compares the declared data only; the language code, selected ids and indexes do not count. A
// narrowing still shows, because it changes vendors(). A list inside versionOrVendorList_ is
// compared by pointer, not by content.
bool GVL::operator==(const GVL& other) const
{
    return versionOrVendorList_ == other.versionOrVendorList_ && lastUpdated() == other.lastUpdated() &&
           gvlSpecificationVersion() == other.gvlSpecificationVersion() &&
           vendorListVersion() == other.vendorListVersion() && tcfPolicyVersion() == other.tcfPolicyVersion() &&
           sameMap(vendors(), other.vendors()) && sameMap(features(), other.features()) &&
           sameMap(purposes(), other.purposes()) && sameMap(specialFeatures(), other.specialFeatures()) &&
           sameMap(specialPurposes(), other.specialPurposes()) && sameMap(stacks(), other.stacks());
}

void GVL::readyPromise(Done onReady, OnGVLError onError)
{
    const LoadAnswer answer = loadAnswer("GVL readyPromise", std::move(onReady), std::move(onError));
    // With neither a versioned address nor the latest flag, the constructor has already populated
    // the loader, so the answer succeeds without a download.
    if (!versionedUrl_ && !isLatest_) return answer->succeed();
    download(versionedUrl_ ? *versionedUrl_ : downloadBase_ + latestFilename(*context_), answer);
}

void GVL::download(const std::string& url, const std::shared_ptr<modules::helpers::Answer<>>& answer)
{
    // Parsing and populating both happen inside run, so a throw from either is printed and fails
    // the answer. Success is reported only after populate, when the queries can be used.
    auto succeeded = [this, answer](std::string body) {
        answer->run(
            [&] {
                const std::shared_ptr<VendorList> list = model::gvl::readVendorList(body);
                populate(*list);
                answer->succeed();
            },
            [](const std::exception_ptr& failure) {
                printError(failure);
                return sdk::VXError{textForm(failure)};
            });
    };
    auto failed = [answer](const JsonError& error) {
        platform::Console::line("Got error: " + error.text());
        platform::Console::line("cause: null");
        fail(answer, "Error while trying to fetchJson: " + error.text());
    };
    try {
        json_.fetch(url, false, DOWNLOAD_TIMEOUT_MS, lifetime_.guard(std::move(succeeded)),
                    lifetime_.guard(std::move(failed)));
    } catch (const std::exception& e) {
        // Refused before it started (the address): answered later, as a
        // failed download would be.
        const std::string message = *e.what() ? e.what() : "Unknown Error on fetchJson method";
        const std::string text = "Error while trying to fetchJson: " + textForm(GVLError(message));
        context_->queue().post(lifetime_.guard([answer, text] { fail(answer, text); }));
    }
}

// Takes in either a full vendor list or a bare set of texts, told apart by the dynamic type. With
// bare texts the vendors, versions and indexes keep their values. The declarations are set first
// because mapVendors creates its index entries from them.
void GVL::populate(const Declarations& list)
{
    setPurposes(list.purposes());
    setSpecialPurposes(list.specialPurposes());
    setFeatures(list.features());
    setSpecialFeatures(list.specialFeatures());
    setStacks(list.stacks());

    if (const auto* full = dynamic_cast<const VendorList*>(&list)) {
        setGvlSpecificationVersion(full->gvlSpecificationVersion());
        setTcfPolicyVersion(full->tcfPolicyVersion());
        setVendorListVersion(full->vendorListVersion());
        setLastUpdated(full->lastUpdated());
        // A list without vendors is a list of none.
        model::gvl::VendorMap all = full->vendors() ? full->vendors() : std::make_shared<IdMap<Vendor>>();
        // Both must be set before mapVendors, which throws without fullVendorList_ and looks the
        // vendors up in vendors(). fullVendorList_ keeps the unfiltered map when vendors() is
        // narrowed.
        setVendors(all);
        fullVendorList_ = std::move(all);
        declaredStacks_ = full->stacks();
        // An empty selection means every vendor. Running this before the caching below means that
        // the cached lists leave out vendors with a deletion date.
        mapVendors({});
        isReady_ = true;

        GVLState& state = stateOf(*context_);
        // A loader of the latest list overwrites slot 0, whereas an entry under a version number
        // is kept once present. A downloaded latest list of version 7 is thus stored under 0 and,
        // if still absent, under 7.
        if (isLatest_) state.vendorListCache[0] = getJson();
        // A list without a version is not cached under one.
        if (vendorListVersion() && !state.vendorListCache.contains(*vendorListVersion())) {
            state.vendorListCache.emplace(*vendorListVersion(), getJson());
        }
    }
    cacheLanguage();
}

// The first texts stored for a language stay until emptyLanguageCache removes them. The entry has
// no versions and a null vendor map, since only its texts are read back.
void GVL::cacheLanguage()
{
    GVLState& state = stateOf(*context_);
    if (state.languageCache.contains(language_)) return;
    state.languageCache.emplace(language_, std::make_shared<VendorList>(
                                               std::nullopt, std::nullopt, std::nullopt, std::nullopt, nullptr,
                                               purposes(), features(), specialFeatures(), specialPurposes(), stacks()));
}

// Builds a new list object from the current values, so later setter calls on this loader do not
// alter a list already cached.
std::shared_ptr<VendorList> GVL::getJson() const
{
    return std::make_shared<VendorList>(lastUpdated(), gvlSpecificationVersion(), vendorListVersion(),
                                        tcfPolicyVersion(), vendors(), purposes(), features(), specialFeatures(),
                                        specialPurposes(), stacks());
}

void GVL::changeLanguage(const std::string& lang, Done onSuccess, OnGVLError onError)
{
    const LoadAnswer answer = loadAnswer("GVL changeLanguage", std::move(onSuccess), std::move(onError));
    GVLState& state = stateOf(*context_);
    const std::string code = asciiUpper(lang);
    // Only a real language code may become part of a file name.
    if (!isTwoAsciiLetters(lang) || !state.consentLanguages->has(code)) {
        return fail(answer, "unsupported language " + lang);
    }
    // The current language needs neither cache nor download, so its texts are left untouched.
    if (code == language_) return answer->succeed();
    // A cached language is applied without touching vendors or indexes.
    if (const auto cached = state.languageCache.find(code); cached != state.languageCache.end()) {
        const VendorList& texts = *cached->second;
        language_ = code;
        // An empty (or absent) cached map keeps the texts shown before.
        const auto take = [](auto& current, const auto& map) {
            if (map && !map->empty()) current = map;
        };
        auto purposesMap = purposes();
        auto specialPurposesMap = specialPurposes();
        auto featuresMap = features();
        auto specialFeaturesMap = specialFeatures();
        auto stacksMap = stacks();
        take(purposesMap, texts.purposes());
        take(specialPurposesMap, texts.specialPurposes());
        take(featuresMap, texts.features());
        take(specialFeaturesMap, texts.specialFeatures());
        take(stacksMap, texts.stacks());
        setPurposes(std::move(purposesMap));
        setSpecialPurposes(std::move(specialPurposesMap));
        setFeatures(std::move(featuresMap));
        setSpecialFeatures(std::move(specialFeaturesMap));
        setStacks(std::move(stacksMap));
        return answer->succeed();
    }

    const auto unableToLoad = [](const std::exception_ptr& failure) {
        return sdk::VXError{"unable to load language: " + reasonOf(failure)};
    };
    std::string url;
    // baseUrl throws when nothing is set. run turns that into a failed answer instead of letting
    // it reach the caller. The file name uses lang as passed, so "fr" asks for purposes-fr.json
    // although it is cached as "FR".
    answer->run([&] { url = baseUrl(*context_) + replaceAll(state.languageFilename, "[LANG]", lang); },
                [](const std::exception_ptr& failure) { return sdk::VXError{reasonOf(failure)}; });
    // An answer already given means the address could not be built and url is still empty.
    if (answer->answered()) return;
    auto succeeded = [this, code, answer, unableToLoad](std::string body) {
        std::shared_ptr<Declarations> texts;
        answer->run([&] { texts = model::gvl::readDeclarations(body); }, unableToLoad);
        // After a parse failure texts is null, so this return has to come before it is
        // dereferenced.
        if (answer->answered()) return;
        // Set only once the texts are parsed, so a failed download or parse keeps the old
        // language. It must precede populate, which caches the texts under language_.
        language_ = code;
        populate(*texts);
        answer->succeed();
    };
    auto failed = [answer](const JsonError& error) { fail(answer, "unable to load language: " + error.message()); };
    // A throw from starting the fetch becomes the same "unable to load language" failure as a
    // throw from the parser.
    answer->run(
        [&] {
            json_.fetch(url, false, DOWNLOAD_TIMEOUT_MS, lifetime_.guard(std::move(succeeded)),
                        lifetime_.guard(std::move(failed)));
        },
        unableToLoad);
}

void GVL::narrowVendorsTo(const std::vector<std::int32_t>& vendorIds)
{
    // An empty list is not a selection of none: mapVendors then takes the ids of the full list.
    mapVendors(vendorIds);
}

// Rebuilds the vendor map, the id list and the four indexes for the selected ids. All are prepared
// in locals and stored at the end, so a throw on the way leaves the previous selection in place.
void GVL::mapVendors(const std::vector<std::int32_t>& selected)
{
    if (!fullVendorList_) throw GVLError("fullVendorList is not set: the vendor list is not loaded yet");

    auto indexes = std::make_shared<Indexes>();
    if (const auto& all = purposes()) {
        indexes->byPurposeVendorMap.reserve(all->size());
        for (const auto& [key, purpose] : *all) indexes->byPurposeVendorMap.put(key, ByPurposeVendorMap{});
    }
    indexes->bySpecialPurposeVendorMap = emptySets(specialPurposes());
    indexes->byFeatureVendorMap = emptySets(features());
    indexes->bySpecialFeatureVendorMap = emptySets(specialFeatures());

    std::vector<std::int32_t> ids;
    if (!selected.empty()) {
        ids.reserve(selected.size());
        // Repeats are dropped and the first position kept: 5, 9, 5 becomes 5, 9. addOnce depends
        // on this, because it compares only with the last id added.
        std::unordered_set<std::int32_t> seen;
        seen.reserve(selected.size());
        for (const std::int32_t id : selected) {
            if (seen.insert(id).second) ids.push_back(id);
        }
    } else {
        // Keys of a read list are distinct ids; a key that is no number
        // names no vendor that could be selected.
        ids.reserve(fullVendorList_->size());
        std::unordered_set<std::int32_t> seen;
        for (const auto& [key, vendor] : *fullVendorList_) {
            std::int32_t id = 0;
            // The whole key must parse: "12" gives 12, while "12a" stops early and is skipped.
            const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
            if (error == std::errc() && end == key.data() + key.size() && seen.insert(id).second) ids.push_back(id);
        }
    }

    auto narrowed = std::make_shared<IdMap<Vendor>>();
    narrowed->reserve(ids.size());
    // Lookups use the current map, not the full one, so a vendor removed by an earlier narrowing
    // stays out until populate sets the vendors again.
    const model::gvl::VendorMap& current = vendors();
    for (const std::int32_t vendorId : ids) {
        const Vendor* vendor = current ? current->find(vendorId) : nullptr;
        // Unknown and deleted vendors enter neither the indexes nor the narrowed map, but their
        // ids stay in the list that vendorIds() answers.
        if (!vendor || vendor->deletedDate) continue;
        for (const std::int32_t id : vendor->purposes) {
            // One purpose entry has three independent lists, so a vendor that names purpose 2 as
            // both legIntPurposes and flexiblePurposes is found under either basis.
            if (auto* entry = indexes->byPurposeVendorMap.find(id)) addOnce(entry->consent, vendorId);
        }
        for (const std::int32_t id : vendor->specialPurposes) {
            if (auto* set = indexes->bySpecialPurposeVendorMap.find(id)) addOnce(*set, vendorId);
        }
        for (const std::int32_t id : vendor->legIntPurposes) {
            if (auto* entry = indexes->byPurposeVendorMap.find(id)) addOnce(entry->legInt, vendorId);
        }
        for (const std::int32_t id : vendor->flexiblePurposes) {
            if (auto* entry = indexes->byPurposeVendorMap.find(id)) addOnce(entry->flexible, vendorId);
        }
        for (const std::int32_t id : vendor->features) {
            if (auto* set = indexes->byFeatureVendorMap.find(id)) addOnce(*set, vendorId);
        }
        for (const std::int32_t id : vendor->specialFeatures) {
            if (auto* set = indexes->bySpecialFeatureVendorMap.find(id)) addOnce(*set, vendorId);
        }
        narrowed->putFrom(*current, vendorId);
    }
    // current refers to the map read in the loop, so it is replaced only after the last lookup.
    setVendors(std::move(narrowed));
    vendorIds_ = std::move(ids);
    indexes_ = std::move(indexes);
}

const std::vector<std::int32_t>& GVL::vendorIds() const
{
    if (!vendorIds_) throw GVLError("vendorIds is not set: the vendor list was never narrowed");
    return *vendorIds_;
}

// Picks one index and turns its ids into vendors, in the order mapVendors visited them. For kind
// "purpose", a null legalBasis selects the special purposes and special is not read; for any other
// kind, special decides and legalBasis is not read. An undeclared id gives an empty answer, but an
// unknown basis throws.
GVL::VendorAnswer GVL::getFilteredVendors(const char* kind, std::int32_t id, const char* legalBasis, bool special) const
{
    const std::string_view purpose = kind;
    const bool isPurpose = purpose == "purpose";
    // Works out the index name before the check, so the error tells which index was asked for.
    const char* indexName = isPurpose ? (legalBasis ? "byPurposeVendorMap" : "bySpecialPurposeVendorMap")
                                      : (special ? "bySpecialFeatureVendorMap" : "byFeatureVendorMap");
    if (!indexes_) throw GVLError(std::string(indexName) + " is not set: the vendor list was never narrowed");

    const IdSet* set = nullptr;
    if (isPurpose && legalBasis) {
        const std::string_view basis = legalBasis;
        if (basis != "consent" && basis != "legInt" && basis != "flexible") {
            throw GVLError("Unknown subType on getFilteredVendors: " + std::string(basis));
        }
        if (const auto* entry = indexes_->byPurposeVendorMap.find(id)) {
            set = basis == "consent" ? &entry->consent : basis == "legInt" ? &entry->legInt : &entry->flexible;
        }
    } else if (isPurpose) {
        set = indexes_->bySpecialPurposeVendorMap.find(id);
    } else if (special) {
        set = indexes_->bySpecialFeatureVendorMap.find(id);
    } else {
        set = indexes_->byFeatureVendorMap.find(id);
    }

    VendorAnswer answer;
    if (!set || !vendors()) return answer;
    for (const std::int32_t vendorId : *set) {
        // A vendor map replaced through its setter may lack an indexed vendor.
        answer.putFrom(*vendors(), vendorId);
    }
    return answer;
}

GVL::VendorAnswer GVL::getVendorsWithConsentPurpose(std::int32_t purposeId) const
{
    return getFilteredVendors("purpose", purposeId, "consent", false);
}

GVL::VendorAnswer GVL::getVendorsWithLegIntPurpose(std::int32_t purposeId) const
{
    return getFilteredVendors("purpose", purposeId, "legInt", false);
}

GVL::VendorAnswer GVL::getVendorsWithFlexiblePurpose(std::int32_t purposeId) const
{
    return getFilteredVendors("purpose", purposeId, "flexible", false);
}

GVL::VendorAnswer GVL::getVendorsWithSpecialPurpose(std::int32_t specialPurposeId) const
{
    // The null basis is what leads to the special-purpose index; the true flag has no effect for
    // this kind.
    return getFilteredVendors("purpose", specialPurposeId, nullptr, true);
}

GVL::VendorAnswer GVL::getVendorsWithFeature(std::int32_t featureId) const
{
    return getFilteredVendors("feature", featureId, nullptr, false);
}

GVL::VendorAnswer GVL::getVendorsWithSpecialFeature(std::int32_t specialFeatureId) const
{
    return getFilteredVendors("feature", specialFeatureId, nullptr, true);
}

// ---- Shared state ----

void GVL::setBaseUrl(platform::Context& context, const std::string& url)
{
    std::string candidate = url;
    // The slash is added before the host check, so the official host matches with or without one,
    // while a longer name that merely begins with it does not. It also lets file names be appended
    // directly.
    if (!candidate.empty() && !candidate.ends_with('/')) candidate += '/';
    const std::string official(OFFICIAL_LIST_HOST);
    if (candidate.starts_with("http://" + official + "/") || candidate.starts_with("https://" + official + "/")) {
        throw GVLError("Invalid baseUrl!  You may not pull directly from " + official +
                       " and must provide your own cache");
    }
    // An empty address skips the check and is stored. A loader constructed afterwards then throws
    // unless it is given a list.
    if (!candidate.empty() && !isAllowedUrl(candidate)) {
        throw GVLError(
            "Invalid baseUrl! It must be an https address, or http to this machine (127.0.0.1, [::1], "
            "localhost): " +
            url);
    }
    stateOf(context).baseUrl = std::move(candidate);
}

std::string GVL::baseUrl(platform::Context& context)
{
    const auto& value = stateOf(context).baseUrl;
    if (!value) throw GVLError("baseUrl is not set: call GVL.setBaseUrl first");
    return *value;
}

std::string GVL::latestFilename(platform::Context& context)
{
    return stateOf(context).latestFilename;
}

void GVL::setLatestFilename(platform::Context& context, std::string fileName)
{
    // Read again at each readyPromise, so a change also reaches loaders constructed earlier.
    stateOf(context).latestFilename = std::move(fileName);
}

std::string GVL::languageFilename(platform::Context& context)
{
    return stateOf(context).languageFilename;
}

void GVL::setLanguageFilename(platform::Context& context, std::string fileName)
{
    // The name should contain [LANG]; without it, replaceAll changes nothing and every language
    // asks for the same file.
    stateOf(context).languageFilename = std::move(fileName);
}

std::string GVL::versionedFilename(platform::Context& context)
{
    return stateOf(context).versionedFilename;
}

std::shared_ptr<model::ConsentLanguages> GVL::consentLanguages(platform::Context& context)
{
    return stateOf(context).consentLanguages;
}

bool GVL::emptyCache(platform::Context& context, std::optional<std::int32_t> vendorListVersion)
{
    GVLState& state = stateOf(context);
    // Without a version everything goes, including the latest list in slot 0.
    if (!vendorListVersion) {
        state.vendorListCache = {};
        return true;
    }
    // Slot 0 cannot be dropped by number, since zero and below are refused. A positive version
    // returns true even if it was not cached.
    if (*vendorListVersion <= 0) return false;
    state.vendorListCache.erase(*vendorListVersion);
    return true;
}

bool GVL::emptyLanguageCache(platform::Context& context, std::optional<std::string> lang)
{
    GVLState& state = stateOf(context);
    // No language or a blank one clears the whole cache and answers true, provided that it holds
    // something.
    if ((!lang || isBlank(*lang)) && !state.languageCache.empty()) {
        state.languageCache = {};
        return true;
    }
    // Reached without a language only when the cache was already empty, so there was nothing to
    // clear.
    if (!lang) return false;
    const std::string code = asciiUpper(*lang);
    // Entries are keyed by upper-case code, so "fr" removes "FR". A code that is not a consent
    // language answers false; a known one answers true even when nothing was cached for it.
    if (!state.consentLanguages->has(code)) return false;
    state.languageCache.erase(code);
    return true;
}

}  // namespace vardenix::services::iabtcf::core
