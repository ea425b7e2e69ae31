#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.h"
#include "platform/io_channel.h"
#include "platform/process.h"
#include "tunnel/connection_scripts.h"
#include "tunnel/openvpn.h"

namespace qirvo::tunnel {

// One launch of the tunnel program under way, for the controller's slot 0.
// Its steps follow each other on the event loop; it owns what it made (the
// channels, the program, the waits) until it hands them to the monitor and
// the slot. Whatever it still owns when it is destroyed is let go in one
// place, its destructor: the slot's copies of the channel ends are taken
// back, the stop event goes unless the program already ran, and a program
// that ran is ended (when the launch was abandoned or its monitor could not
// start) and kept so its exit is collected.
class TunnelLaunch {
public:
    TunnelLaunch(Openvpn& controller, TunnelConnection& slot);
    ~TunnelLaunch();
    TunnelLaunch(const TunnelLaunch&) = delete;
    TunnelLaunch& operator=(const TunnelLaunch&) = delete;

    // The steps up to the first wait. False when the launch is over already
    // (nothing to wait for: a refusal or a failure, shown).
    bool begin();

    // Ends the program it started, if any, at its clean-up.
    void abandon() { endProgram_ = true; }

    // A stop takes over: a program already started keeps its stop event, so
    // the stop's signal ends it the way it ends a connected one.
    void leaveToStop() { keepStopEvent_ = process_ != nullptr; }

private:
    bool prepare();
    void startProgram();
    void afterPause();
    void readPrompt();
    void startMonitor();
    // Fails the launch with a message (GBK; empty: none) and ends it.
    void fail(const std::string& message);
    void end(int result);

    Openvpn& controller_;
    TunnelConnection& slot_;
    std::string commandLine_;
    std::optional<platform::ChannelEnds> output_;
    std::optional<platform::ChannelEnds> input_;
    std::unique_ptr<platform::Process> process_;
    std::unique_ptr<ScriptWait> script_;
    std::unique_ptr<platform::LoopWatch> wait_;  // the pause, then the prompt watch
    bool slotHandlesSet_ = false;
    bool keepStopEvent_ = false;  // once the program ran, a later stop still needs it
    bool endProgram_ = false;
    bool begun_ = false;       // begin() has returned: the end goes to the controller
    bool endedEarly_ = false;  // it ended before its first wait
};

}  // namespace qirvo::tunnel
