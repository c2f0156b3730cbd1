#pragma once

#include <string_view>

namespace vardenix::modules::helpers {

// True when `text` is empty or holds only ASCII white space: the test the
// SDK applies to ids, languages, country codes and stored texts.
inline bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

}  // namespace vardenix::modules::helpers
