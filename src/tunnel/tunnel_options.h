#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/named_event.h"
#include "platform/process.h"
#include "tunnel/connect_state.h"
#include "tunnel/fixed_text.h"

namespace qirvo::tunnel {

struct TunnelOptions;

// The per-line state notification. Called on the monitor thread with the
// options block; the window installs it with whatever context it needs.
using TunnelStateRoutine = std::function<void(TunnelOptions* options)>;

// One connection slot. Only slot 0 is used.
//
// Shared with the monitor thread: State, AuthFailed and StateNotify are
// atomic words. The handle fields (StopEvent, OutputRead, InputWrite) and
// the text Address are changed under HandleLock, because a monitor that
// ends hands them back while the GUI thread may be starting a new launch.
// Process belongs to the GUI thread alone.
struct TunnelConnection {
    FixedText<260> ConfigFile;  // configuration file name, resolved in WorkDir
    FixedText<260> ScriptBase;  // prefix of the script file names; always empty
    FixedText<260> WorkDir;     // working directory of the tunnel program
    FixedText<260> LogPath;     // the monitor's log file
    FixedText<16> Address;      // tunnel address reported by the tunnel program
    FixedText<50> StopEventName;
    std::atomic<int32_t> State{tsIdle};
    // The controller's notification while this launch may call it; the
    // routine itself lives in the controller and is not changed while a
    // monitor runs.
    std::atomic<const TunnelStateRoutine*> StateNotify{nullptr};
    std::atomic<int32_t> AuthFailed{0};
    std::shared_ptr<platform::NamedEvent> StopEvent;  // empty when there is none
    std::unique_ptr<platform::Process> Process;       // the registered tunnel program
    int OutputRead = -1;  // our read end of its standard output and error
    int InputWrite = -1;  // our write end of its standard input

    std::mutex HandleLock;
    uint64_t MonitorId = 0;  // which monitor currently speaks for this slot
};

constexpr int kConnectionSlots = 50;

// The options block handed to the monitor thread and the notification.
struct TunnelOptions {
    std::array<TunnelConnection, kConnectionSlots> Connections;
    int32_t ConnectionCount = 0;
    int32_t DisconnectWait = 0;  // seconds
    int32_t PreConnectWait = 0;  // seconds
    FixedText<260> ExePath;      // program directory followed by "vpn.exe"
    FixedText<260> ConfigDir;    // program directory
    FixedText<260> LogDir;       // program directory; the log file goes here
};

}  // namespace qirvo::tunnel
