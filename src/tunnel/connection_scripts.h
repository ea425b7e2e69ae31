#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event_loop.h"
#include "platform/process.h"

namespace qirvo::tunnel {

class Openvpn;

// The wait for one connection script. Its checks run on the event loop, so
// the windows go on meanwhile. Destroying it before the end stops the wait
// and leaves the script to run (the controller collects it later).
class ScriptWait {
public:
    ScriptWait(Openvpn& controller, std::unique_ptr<platform::Process> script, int32_t waitLimit,
               std::function<void()> done);
    ~ScriptWait();
    ScriptWait(const ScriptWait&) = delete;
    ScriptWait& operator=(const ScriptWait&) = delete;

private:
    void check();

    Openvpn& controller_;
    std::unique_ptr<platform::Process> script_;
    int32_t checksLeft_;
    std::function<void()> done_;
    std::unique_ptr<platform::LoopWatch> timer_;
};

// The optional scripts run around a connection, "_pre.bat" just before the
// tunnel program starts and "_down.bat" after a stop has ended it. Each
// lives in the slot's working folder (the client's folder) and is a shell
// script: it runs under /bin/sh with the script's path as one argument, in
// that folder, with the client's environment, no terminal (a session of its
// own, standard input and output on /dev/null), and none of our
// descriptors. The wait takes up to the options' wait limit plus one
// checks, one ScriptCheckStep() apart, and a script still running then is
// left to run. A missing script, one that cannot start, and every exit code
// are silent.
//
// Each returns the wait, which calls done on the event loop when it is
// over; nothing when no script runs (then nothing waits and done is not
// called: the caller goes on at once).
std::unique_ptr<ScriptWait> RunPreConnectScript(Openvpn& controller, int slot,
                                                std::function<void()> done);
std::unique_ptr<ScriptWait> RunDisconnectScript(Openvpn& controller, int slot,
                                                std::function<void()> done);

}  // namespace qirvo::tunnel
