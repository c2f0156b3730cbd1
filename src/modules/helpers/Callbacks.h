#pragma once

// The callback types of the SDK's asynchronous operations, shared by every
// service and by the facade, which offers them to the host under its own
// names.

#include <functional>
#include <string>

#include "sdk/PublicRecords.h"

namespace vardenix::modules::helpers {

// Receives the failure of an operation.
using OnError = std::function<void(const sdk::VXError&)>;

// Receives what an operation delivers.
template <class T>
using OnSuccess = std::function<void(T)>;

// Called once an operation that delivers nothing has succeeded.
using Done = std::function<void()>;

// A sink of debug lines, one line per call. An empty one means debugging is
// off; wrap it in a DebugLog so that no text is composed for it then.
using Debug = std::function<void(const std::string&)>;

}  // namespace vardenix::modules::helpers
