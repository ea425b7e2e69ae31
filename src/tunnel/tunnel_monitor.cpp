/*
 * Runs on a monitor thread for one launch. It marks slot 0 connecting, opens the log, and reads
 * the tunnel program's output line by line, logging each line and feeding it to the connect state
 * machine. At the end it gives up the slot's handles and stop event. Slot changes are made under
 * HandleLock and only while the slot still holds this launch's MonitorId or handles, so a replaced
 * monitor leaves a newer launch alone.
 */
#include "tunnel/tunnel_monitor.h"

#include <cstdio>

#include "platform/user_store.h"
#include "tunnel/output_line_reader.h"
#include "tunnel/tunnel_messages.h"

namespace qirvo::tunnel {

namespace {

bool isCurrent(TunnelConnection& slot, uint64_t monitorId) { return slot.MonitorId == monitorId; }

std::FILE* openLog(MonitorLaunch& launch, TunnelConnection& slot) {
    std::string path(launch.options->LogDir.view());
    // A slash is added only to a non-empty directory without one, so an empty LogDir gives a plain
    // log.txt before writableFilePath maps it.
    if (!path.empty() && path.back() != '/') path += '/';
    path = platform::writableFilePath(path + "log.txt");
    bool fits;
    {
        std::lock_guard lock(slot.HandleLock);
        fits = slot.LogPath.assign(path);
    }
    // A path too long for LogPath opens no file and, like a failed fopen, shows the log-open
    // message; the monitor then runs without a log.
    std::FILE* log = fits ? std::fopen(path.c_str(), "we") : nullptr;
    if (log == nullptr) {
        char message[1000];
        showTunnelMessage(*launch.gui,
                          formatMessage(message, sizeof message, msg::kLogOpenFailed, path));
    }
    return log;
}

}  // namespace

void InterpretTunnelLine(TunnelConnection& slot, std::string_view line) {
    const int32_t state = slot.State.load();
    const int32_t authFailed = slot.AuthFailed.load();
    const ConnectTransition next = NextConnectState(state, authFailed, line);
    // Only what the line changes is written: a stop may set the state at
    // any moment, and a line that changes nothing must not undo it.
    if (next.address) slot.Address.assign(*next.address);
    if (next.authFailed != authFailed) slot.AuthFailed.store(next.authFailed);
    if (next.state != state) slot.State.store(next.state);
}

void MonitorTunnelOutput(MonitorLaunch launch) {
    TunnelOptions* options = launch.options;
    TunnelConnection& slot = options->Connections[0];
    {
        std::lock_guard lock(slot.HandleLock);
        if (isCurrent(slot, launch.monitorId)) {
            slot.State.store(tsConnecting);
            slot.AuthFailed.store(0);
        }
    }
    std::FILE* log = openLog(launch, slot);

    OutputLineReader reader(*launch.gui);
    char line[kLineBufferSize];
    while (reader.NextOutputLine(launch.outputRead.get(), line) == 1) {
        bool current;
        {
            std::lock_guard lock(slot.HandleLock);
            current = isCurrent(slot, launch.monitorId);
        }
        // A monitor a newer launch has replaced only drains its output.
        if (!current) continue;
        if (log != nullptr) {
            std::fputs(line, log);
            std::fputc('\n', log);
            std::fflush(log);
        }
        // Empty lines are still logged but neither notify nor reach the state machine.
        if (line[0] == '\0') continue;
        if (const TunnelStateRoutine* notify = slot.StateNotify.load()) (*notify)(options);
        std::lock_guard lock(slot.HandleLock);
        if (isCurrent(slot, launch.monitorId)) InterpretTunnelLine(slot, line);
    }

    if (log != nullptr) std::fclose(log);
    {
        std::lock_guard lock(slot.HandleLock);
        // Each handle is cleared only if it is still this launch's, since a newer launch may
        // already have put its own in the slot.
        if (slot.InputWrite == launch.inputWrite.get()) slot.InputWrite = -1;
        if (slot.OutputRead == launch.outputRead.get()) slot.OutputRead = -1;
        if (slot.StopEvent == launch.stopEvent) slot.StopEvent.reset();
        if (isCurrent(slot, launch.monitorId)) slot.State.store(tsEnded);
    }
    launch.inputWrite.reset();
    launch.outputRead.reset();
    launch.stopEvent.reset();
}

}  // namespace qirvo::tunnel
