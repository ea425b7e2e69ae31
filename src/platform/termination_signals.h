#pragma once

namespace qirvo::platform {

// Catches SIGTERM, SIGINT and SIGHUP for good: each arrival writes one byte
// to a pipe whose read end is returned (non-blocking, close-on-exec), so the
// event loop can close the main window the normal way and run the exit work.
// Signals that arrive while that work runs only write more bytes; they never
// cut it short. Returns -1 when the pipe cannot be made.
int installTerminationSignals();

}  // namespace qirvo::platform
