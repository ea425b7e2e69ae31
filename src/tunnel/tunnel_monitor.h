#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/gui_bridge.h"
#include "platform/named_event.h"
#include "platform/unique_fd.h"
#include "tunnel/connect_transition.h"
#include "tunnel/tunnel_options.h"

namespace qirvo::tunnel {

// What one launch hands to its monitor thread. The monitor owns these
// handles: it closes them when the output ends, and gives the slot's copies
// back only while they are still its own.
struct MonitorLaunch {
    TunnelOptions* options = nullptr;
    platform::GuiBridge* gui = nullptr;
    platform::UniqueFd outputRead;
    platform::UniqueFd inputWrite;
    std::shared_ptr<platform::NamedEvent> stopEvent;
    uint64_t monitorId = 0;  // the slot's MonitorId while this monitor is the current one
};

// The monitor thread routine, for slot 0: reads the tunnel program's output
// line by line, writes each line to "log.txt", raises the state
// notification for every non-empty line and then interprets it, until the
// output ends. Returns when it has ended.
void MonitorTunnelOutput(MonitorLaunch launch);

// Moves the slot on for one output line, by its current state
// (NextConnectState).
void InterpretTunnelLine(TunnelConnection& slot, std::string_view line);

}  // namespace qirvo::tunnel
