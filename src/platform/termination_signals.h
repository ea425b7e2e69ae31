#pragma once

namespace qirvo::platform {

// Catches SIGTERM, SIGINT and SIGHUP: the first arrival writes one byte to a
// pipe whose read end is returned (non-blocking, close-on-exec), so the
// event loop can close the main window the normal way and run the exit work.
// A second arrival means the user (or the desktop) will not wait: the
// process ends at once, by that signal. Returns -1 when the pipe cannot be
// made.
int installTerminationSignals();

}  // namespace qirvo::platform
