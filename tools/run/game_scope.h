#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

namespace qirvo::run {

// The transient unit a game's scope is, and the slice it goes in.
std::string gameScopeName(pid_t pid);  // "qirvo-game-PID.scope"
inline constexpr std::string_view kGamesSlice = "qirvo-games.slice";

// What came of asking the user's systemd for a game's scope.
struct ScopeOutcome {
    enum class Kind {
        Placed,         // the process is in the scope now
        NoUserManager,  // no user bus, or no systemd on it
        Failed,         // systemd is there and did not place it
    };
    Kind kind = Kind::NoUserManager;
    std::string detail;  // plain words; empty when Placed
};

// Asks the user's systemd, over the user bus (sd_bus_open_user:
// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), to start the
// transient scope gameScopeName(pid) in kGamesSlice holding pid:
//   StartTransientUnit(name, "fail",
//                      [("PIDs", au [pid]), ("Slice", s kGamesSlice),
//                       ("Description", s description)], [])
// and waits for the JobRemoved signal of the job the call returned (asked
// for from org.freedesktop.systemd1; a signal another program of the user
// sent in its name could only spoil this user's own game): "done" places
// it, any other result fails. The bus is asked not to start a systemd that
// is not running. Everything within bound. The bus is closed
// before it returns; nothing of it stays open.
ScopeOutcome startGameScope(pid_t pid, std::string_view description,
                            std::chrono::milliseconds bound);

}  // namespace qirvo::run
