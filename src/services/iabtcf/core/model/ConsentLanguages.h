#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vardenix::services::iabtcf::core::model {

// The consent-language codes a TC string may carry, upper case, compared
// exactly. One instance is shared by the vendor-list loader and every TC
// model of a context (see GVL::consentLanguages); the set can be replaced
// as a whole, and its order is the order of insertion.
class ConsentLanguages {
public:
    ConsentLanguages()
        : langSet_{"BG", "CA", "CS", "DA", "DE", "EL", "EN", "ES", "ET", "FI", "FR", "HR", "HU", "IT",
                   "LT", "LV", "MT", "NL", "NO", "PL", "PT", "RO", "RU", "SK", "SL", "SV", "ZH"}
    {
    }

    bool has(std::string_view code) const
    {
        return std::find(langSet_.begin(), langSet_.end(), code) != langSet_.end();
    }
    std::size_t getSize() const { return langSet_.size(); }
    template <class F>
    void forEach(F&& visit) const
    {
        for (const std::string& code : langSet_) visit(code);
    }

    const std::vector<std::string>& getLangSet() const { return langSet_; }
    // Duplicates keep their first place, as in an insertion-ordered set.
    void setLangSet(std::vector<std::string> codes)
    {
        langSet_.clear();
        for (std::string& code : codes)
            if (!has(code)) langSet_.push_back(std::move(code));
    }

private:
    std::vector<std::string> langSet_;
};

}  // namespace vardenix::services::iabtcf::core::model
