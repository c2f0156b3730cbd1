#pragma once

namespace vardenix::services::eventDispatcher {

// The name of the consent event, the one event the SDK emits.
inline constexpr const char* CONSENT_STATUS_EVENT = "vx_consent_status";

}  // namespace vardenix::services::eventDispatcher
