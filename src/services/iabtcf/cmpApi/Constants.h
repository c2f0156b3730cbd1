#pragma once

namespace vardenix::services::iabtcf::cmpApi {

// The name of the CMP API entry point in the IAB standard. Exported for host
// code that bridges the standard's function name; nothing here reads it.
inline constexpr const char* API_KEY = "__tcfapi";

}  // namespace vardenix::services::iabtcf::cmpApi
