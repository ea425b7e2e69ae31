#pragma once

namespace qirvo::app {

// The name of the per-user lock that keeps the client to one instance.
inline constexpr const char* kInstanceGuardName = "ZiVUDIVE";

}  // namespace qirvo::app
