#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modules/helpers/Answer.h"
#include "modules/helpers/Lifetime.h"
#include "services/iabtcf/core/Json.h"
#include "services/iabtcf/core/errors/Errors.h"
#include "services/iabtcf/core/model/ConsentLanguages.h"
#include "services/iabtcf/core/model/gvl/ByPurposeVendorMap.h"
#include "services/iabtcf/core/model/gvl/Declarations.h"
#include "services/iabtcf/core/model/gvl/IdMap.h"

namespace vardenix::platform {
class Context;
}

namespace vardenix::services::iabtcf::core {

// What a loader is built from: a list to take (a GVL included), a list
// version, or anything else, which stands for the latest list (so do a
// version of 0 or less and a text such as "5").
using VersionOrVendorList =
    std::variant<std::monostate, std::int32_t, std::string, std::shared_ptr<const model::gvl::VendorList>>;

// The eleven values a loader is built from; each may be absent.
struct GVLFields {
    VersionOrVendorList versionOrVendorList{};
    std::optional<std::string> lastUpdated{};
    std::optional<std::int32_t> gvlSpecificationVersion{};
    std::optional<std::int32_t> vendorListVersion{};
    std::optional<std::int32_t> tcfPolicyVersion{};
    model::gvl::VendorMap vendors{};
    model::gvl::FeatureMap features{};
    model::gvl::PurposeMap purposes{};
    model::gvl::FeatureMap specialFeatures{};
    model::gvl::PurposeMap specialPurposes{};
    model::gvl::StackMap stacks{};
};

// The Global Vendor List loader: one list, loaded from a record, from the
// context's caches or from the base URL, with its texts switchable by
// language, narrowed to selected vendors and indexed by purpose and feature.
//
// Where it loads from (fixed at construction):
// - given a VendorList (versionOrVendorList): that list; ready at once.
// - given a version v > 0: the cached list of version v, else the file
//   baseUrl + versionedFilename with "[VERSION]" replaced by v.
// - otherwise (the latest list): the cached latest list, else the file
//   baseUrl + latestFilename, the file name read when readyPromise is called.
// The base URL is taken at construction: a later setBaseUrl changes nothing
// for this loader. Construction throws errors::GVLError when setBaseUrl was
// never called in the context (also when a list is given: call
// `GVL::setBaseUrl(context, "")` before building loaders from records only),
// and "must specify GVL.baseUrl before loading GVL json" when a list has to
// be downloaded and the base URL is blank.
//
// readyPromise(onReady, onError) answers exactly once:
// - a ready loader calls onReady at once, inside the call;
// - otherwise every call starts a download of its own (two calls, two
//   downloads, each answering after its own population), returns at once,
//   and later on the main queue calls onReady once the list is in place, or
//   onError with a GVLError: "Error while trying to fetchJson: Error: <the
//   download's message>" when the download fails (also printed as the lines
//   "Got error: ..." and "cause: null"), or the reader's message when the
//   document cannot be read (also printed as "error: ..."). A failed load
//   leaves the loader as it was. Downloads end after DOWNLOAD_TIMEOUT_MS at
//   the latest and refuse bodies above Json::MAX_ANSWER_BYTES.
// - an onReady that throws is printed on one "error: ..." line; onError is
//   not called after it. An onError that throws is printed the same way.
//
// changeLanguage(lang, onSuccess, onError) answers exactly once: onError with
// "unsupported language <lang>" when `lang` is not two ASCII letters whose
// upper-case form consentLanguages holds; onSuccess at once for the current
// language or a cached one; otherwise after the download of baseUrl +
// languageFilename ("[LANG]" replaced by `lang` as passed), or onError with
// "unable to load language: <message>". The current language changes only
// once its texts are in place: after a failure the language and the texts
// are still the previous ones, and a retry downloads again.
//
// Populating a full list (at construction from a record or a cache entry,
// after each download) sets the ten list values, narrows to all vendors
// (deleted vendors dropped), marks the loader ready, caches the list under
// its version (when not cached yet; and under 0 for a downloaded latest
// list, replacing it) and caches its texts under the current language (once).
// A later download puts the document's own texts back and undoes narrowing.
//
// Lifetime: answers that arrive after the loader was destroyed do nothing;
// the loader may be destroyed from inside its own callbacks. A loader is
// usually held by std::shared_ptr, but need not be.
//
// Main queue only, like the context's once-per-process state it uses.
class GVL : public model::gvl::VendorList {
public:
    using Done = std::function<void()>;
    using OnGVLError = std::function<void(const errors::GVLError& error)>;
    using VendorAnswer = model::gvl::IdMap<model::gvl::Vendor>;

    // The whole-exchange limit of every download of the loader.
    static constexpr int64_t DOWNLOAD_TIMEOUT_MS = 30000;
    static constexpr const char* DEFAULT_LANGUAGE = "EN";

    using Fields = GVLFields;

    // Throws std::invalid_argument without a context, errors::GVLError as
    // described above.
    explicit GVL(std::shared_ptr<platform::Context> context, Fields fields = {});
    GVL(std::shared_ptr<platform::Context> context, VersionOrVendorList versionOrVendorList);
    ~GVL() override;

    // A new loader built from the same eleven values (so it decides anew
    // where its list comes from).
    std::shared_ptr<GVL> copy() const;
    // Equal when the eleven values are: the given list by identity, the maps
    // by content. Language, readiness and narrowing take no part.
    bool operator==(const GVL& other) const;
    const VersionOrVendorList& versionOrVendorList() const { return versionOrVendorList_; }

    void readyPromise(Done onReady, OnGVLError onError = {});
    void changeLanguage(const std::string& lang, Done onSuccess, OnGVLError onError);

    // A new list holding the current values, sharing the current maps.
    std::shared_ptr<model::gvl::VendorList> getJson() const;
    bool getIsReady() const { return isReady_; }
    // Upper case; "EN" until a switch succeeds.
    const std::string& getLanguage() const { return language_; }
    // The stacks as the list itself declares them (which purposes and
    // special features each holds), whatever language `stacks()` is in: a
    // translation supplies texts, never what a stack contains. Before the
    // list is populated, `stacks()`.
    const model::gvl::StackMap& declaredStacks() const { return declaredStacks_ ? declaredStacks_ : stacks(); }

    // Selects the vendors of `vendorIds` (every vendor of the list when
    // empty), in the order given, each once, skipping ids the current vendor
    // map lacks and deleted vendors, and rebuilds the four indexes. Reads the
    // current vendors, so a second narrowing cannot bring back a vendor the
    // first one dropped; a new population does. Throws errors::GVLError
    // naming "fullVendorList" before the list was populated.
    void narrowVendorsTo(const std::vector<std::int32_t>& vendorIds);
    // The ids of the last narrowing, in order, each once (also those that
    // were skipped). Throws errors::GVLError naming "vendorIds" before any.
    const std::vector<std::int32_t>& vendorIds() const;

    // The selected vendors that declare the id, in selection order, keyed by
    // their decimal id. An id the list does not define answers an empty map.
    // Throw errors::GVLError naming the index before the first narrowing.
    VendorAnswer getVendorsWithConsentPurpose(std::int32_t purposeId) const;
    VendorAnswer getVendorsWithLegIntPurpose(std::int32_t purposeId) const;
    VendorAnswer getVendorsWithFlexiblePurpose(std::int32_t purposeId) const;
    VendorAnswer getVendorsWithSpecialPurpose(std::int32_t specialPurposeId) const;
    VendorAnswer getVendorsWithFeature(std::int32_t featureId) const;
    VendorAnswer getVendorsWithSpecialFeature(std::int32_t specialFeatureId) const;

    // ---- Shared by every loader of a context ----

    // Sets the base URL of every file, "/" appended when missing. Refused with
    // errors::GVLError (the base URL keeps its value): the IAB's own list
    // host ("Invalid baseUrl!  You may not pull directly from ..."), and
    // anything but an https URL with a host or an http URL of a loopback host
    // (127.0.0.0/8, [::1], localhost). An empty URL is accepted and stored.
    static void setBaseUrl(platform::Context& context, const std::string& url);
    // Throws errors::GVLError naming "baseUrl" while it was never set.
    static std::string baseUrl(platform::Context& context);
    // Default "vendor-list.json".
    static std::string latestFilename(platform::Context& context);
    static void setLatestFilename(platform::Context& context, std::string fileName);
    // Default "purposes-[LANG].json".
    static std::string languageFilename(platform::Context& context);
    static void setLanguageFilename(platform::Context& context, std::string fileName);
    // "archives/vendor-list-v[VERSION].json".
    static std::string versionedFilename(platform::Context& context);
    // The context's one set of consent languages.
    static std::shared_ptr<model::ConsentLanguages> consentLanguages(platform::Context& context);

    // Without a version: empties the list cache (true). With a version > 0:
    // drops that entry if any (true). Otherwise false, nothing changed.
    static bool emptyCache(platform::Context& context, std::optional<std::int32_t> vendorListVersion = std::nullopt);
    // A blank text empties a non-empty language cache (true); a code whose
    // upper-case form is a consent language drops that entry if any (true);
    // anything else answers false.
    static bool emptyLanguageCache(platform::Context& context, std::optional<std::string> lang = std::nullopt);

private:
    struct Indexes;

    void populate(const model::gvl::Declarations& list);
    void cacheLanguage();
    void mapVendors(const std::vector<std::int32_t>& vendorIds);
    VendorAnswer getFilteredVendors(const char* kind, std::int32_t id, const char* legalBasis, bool special) const;
    // Downloads and populates the list, then answers `answer`.
    void download(const std::string& url, const std::shared_ptr<modules::helpers::Answer<>>& answer);

    std::shared_ptr<platform::Context> context_;
    VersionOrVendorList versionOrVendorList_;
    Json json_;
    std::string downloadBase_;
    // Set for a loader of one list version that was not cached.
    std::optional<std::string> versionedUrl_;
    // Set for a loader of the latest list that was not cached.
    bool isLatest_ = false;
    std::string language_ = DEFAULT_LANGUAGE;
    bool isReady_ = false;
    model::gvl::VendorMap fullVendorList_;
    model::gvl::StackMap declaredStacks_;
    std::optional<std::vector<std::int32_t>> vendorIds_;
    std::shared_ptr<const Indexes> indexes_;
    modules::helpers::Lifetime lifetime_;
};

}  // namespace vardenix::services::iabtcf::core
