#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/event_loop.h"
#include "platform/gui_bridge.h"
#include "tunnel/fixed_text.h"
#include "tunnel/tunnel_options.h"

namespace qirvo::tunnel {

// Starts body on a new thread and puts it in thread. False when no thread
// could be made.
using ThreadStarter = std::function<bool(std::function<void()> body, std::thread& thread)>;

class TunnelLaunch;
class ScriptWait;

// What the controller is given by its owner.
struct OpenvpnSetup {
    platform::GuiBridge* gui = nullptr;   // message boxes
    platform::EventLoop* loop = nullptr;  // the waits of a launch and a stop
    // Folder where the stop event is found by name, by us and by the tunnel
    // program alike. Empty: the user's private runtime folder.
    std::string eventFolder;
    ThreadStarter startThread;  // empty: a plain std::thread
    // The pause between two checks of a connection script that still runs.
    std::chrono::milliseconds scriptCheckStep{std::chrono::seconds(1)};
};

// The tunnel controller: starts the tunnel program, answers its credential
// prompt, hands its output to a monitor thread and stops it. All operations
// run on the GUI thread and never block it: a launch and a stop wait on the
// event loop (the pause after the start, the prompt, the scripts). They
// report 1 (done), 0 (not done) or -1 (reading the output failed), show
// failures to the user themselves, and never throw.
class Openvpn {
public:
    explicit Openvpn(OpenvpnSetup setup);
    virtual ~Openvpn();
    Openvpn(const Openvpn&) = delete;
    Openvpn& operator=(const Openvpn&) = delete;

    FixedText<1000> MessageText;  // where messages are formatted before they are shown
    TunnelOptions Options;
    FixedText<30> Remote;                      // the node's server-list entry; empty when none
    FixedText<254> ConfigName;                 // the tunnel configuration file, "tovar.dat"
    FixedText<50> UserName;                    // trimmed account name
    FixedText<50> Password;                    // trimmed password, plain
    std::function<void()> TunnelLaunchNotify;  // at the start of every launch
    std::function<void()> TunnelStopNotify;    // when a stop finds a stop event
    // The end of a launch that went on in the background, with its result.
    std::function<void(int result)> TunnelLaunchDone;
    // The end of every stop, after its script and its stop event.
    std::function<void()> TunnelStopDone;
    // Handed to the slot by a launch; set it before the first launch.
    TunnelStateRoutine TunnelStateNotify;

    // Both script waits to 30 seconds. Returns 1.
    int ApplyTunnelDefaults();

    // Sets the paths from the program's folder (ending in "/"). Returns 0.
    // A folder too long for the path fields leaves them empty, so a launch
    // reports that the program cannot be started.
    int PrepareTunnelPaths(std::string_view programDir);

    // Starts a launch of the tunnel program for the slot (always 0), in this
    // order: the launch notification, the log option question, the stop
    // event, the channels, the pre-connect script (waited for), the
    // program, a pause of 750 ms, our copies of its ends closed, its prompt
    // (waited for) answered, the monitor started. Returns 0 when it ended
    // before its first wait (nothing started, or a failure shown); 1 when
    // it goes on, and then TunnelLaunchDone reports its result: 1 when the
    // program runs and its monitor started, 0 when it did not start or
    // ended before asking for credentials, -1 when reading its output
    // failed. Refused (0, nothing done) while an earlier launch goes on. A
    // stop still waiting for its script is finished first.
    int StartTunnel(int slot);

    // Stops the tunnel: ends a launch that goes on, ends the program, marks
    // the slot ended, and when there is a stop event runs the disconnect
    // script (waited for), raises TunnelStopNotify and signals the event.
    // TunnelStopDone follows, at once or after the script's wait. A stop
    // asked for while one waits joins it.
    void ShutdownTunnel(int slot);

    // A launch or a stop goes on in the background.
    bool Launching() const { return launch_ != nullptr; }
    bool Stopping() const { return stopScript_ != nullptr; }

    // Ends the registered tunnel program, if any.
    void KillTunnelProcess(int slot);

    // True when a line of the slot's configuration file starts with the
    // first 4 characters of option.
    bool ConfigLineStartsWith(int slot, std::string_view option);

    // Makes (or opens) the slot's named stop event.
    bool MakeStopEvent(int slot);

    // When chunk holds the credential prompt, writes the account name and
    // then the password to the program's input as two messages and returns
    // true (also after a failed write, which is reported).
    bool AnswerCredentialPrompt(std::string_view chunk, int slot);

    // The pause between two checks of a running connection script.
    std::chrono::milliseconds ScriptCheckStep() const { return scriptCheckStep_; }

    // Takes a program that was left running (a script past its wait), so
    // its exit is collected later instead of leaving a zombie behind.
    void KeepUntilEnded(std::unique_ptr<platform::Process> process);

    // Ends a launch that goes on (the window is closing): the program it
    // started is ended and TunnelLaunchDone reports 0. Nothing happens when
    // no launch goes on.
    void AbandonLaunch();

    platform::EventLoop& Loop() { return loop_; }

    // Waits until every monitor thread has ended. For the owner's tests and
    // its last clean-up; the monitors end when the program's output ends.
    void WaitForMonitors();

private:
    struct Monitor {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    friend class TunnelLaunch;

    void launchEnded(int result);
    void finishStop();
    void showMessage(const std::string& gbk);
    void dropStopEvent(TunnelConnection& slot);
    void joinEndedMonitors();

    platform::GuiBridge& gui_;
    platform::EventLoop& loop_;
    std::string eventFolder_;
    ThreadStarter startThread_;
    std::chrono::milliseconds scriptCheckStep_;
    uint64_t lastMonitorId_ = 0;
    std::vector<Monitor> monitors_;
    // Programs of failed launches and scripts left running, kept so their
    // exit is collected.
    std::vector<std::unique_ptr<platform::Process>> unregistered_;
    // Declared last: they go first, while what they reach still exists.
    std::shared_ptr<platform::NamedEvent> stopEvent_;  // the stop that waits for its script
    std::unique_ptr<ScriptWait> stopScript_;
    std::unique_ptr<TunnelLaunch> launch_;
};

}  // namespace qirvo::tunnel
