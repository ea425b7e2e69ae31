#pragma once

namespace qirvo::net {

// libcurl's global set-up, done once for the process before the first
// transfer on any thread.
void initCurlOnce();

}  // namespace qirvo::net
