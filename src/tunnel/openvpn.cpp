#include "tunnel/openvpn.h"

#include <string.h>

#include <cstdio>
#include <string>

#include "platform/io_channel.h"
#include "tunnel/connection_scripts.h"
#include "tunnel/tunnel_launch.h"
#include "tunnel/tunnel_messages.h"
#include "tunnel/tunnel_program_names.h"

namespace qirvo::tunnel {

namespace {

constexpr int32_t kScriptWaitSeconds = 30;
constexpr size_t kConfigPathMax = 259;
constexpr size_t kConfigLineMax = 255;

bool defaultStartThread(std::function<void()> body, std::thread& thread) {
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

}  // namespace

Openvpn::Openvpn(OpenvpnSetup setup)
    : gui_(*setup.gui),
      loop_(*setup.loop),
      eventFolder_(std::move(setup.eventFolder)),
      startThread_(setup.startThread ? std::move(setup.startThread) : defaultStartThread),
      scriptCheckStep_(setup.scriptCheckStep) {}

Openvpn::~Openvpn() {
    // A launch still going on ends its program; a stop still waiting for its
    // script signals its event now and leaves the script to run.
    if (launch_) {
        launch_->abandon();
        launch_.reset();
    }
    if (stopScript_) {
        stopScript_.reset();
        if (stopEvent_) stopEvent_->set();
        stopEvent_.reset();
    }
    explicit_bzero(UserName.buffer(), UserName.bufferSize());
    explicit_bzero(Password.buffer(), Password.bufferSize());
    // A monitor still reading would outlive the options block it works on:
    // wake it with the end of its output and wait for it.
    for (auto& slot : Options.Connections) {
        std::lock_guard lock(slot.HandleLock);
        if (slot.OutputRead >= 0) platform::shutdownReading(slot.OutputRead);
    }
    WaitForMonitors();
}

void Openvpn::showMessage(const std::string& gbk) { showTunnelMessage(gui_, gbk); }

int Openvpn::ApplyTunnelDefaults() {
    Options.DisconnectWait = kScriptWaitSeconds;
    Options.PreConnectWait = kScriptWaitSeconds;
    return 1;
}

int Openvpn::PrepareTunnelPaths(std::string_view programDir) {
    const std::string exePath = std::string(programDir) + kTunnelProgramName;
    if (!Options.ExePath.assign(exePath) || !Options.ConfigDir.assign(programDir) ||
        !Options.LogDir.assign(programDir)) {
        Options.ExePath.clear();
        Options.ConfigDir.clear();
        Options.LogDir.clear();
    }
    ApplyTunnelDefaults();
    Options.ConnectionCount = 1;
    TunnelConnection& slot = Options.Connections[0];
    slot.ConfigFile.assign(ConfigName.view());  // 254 bytes always fit in 260
    slot.WorkDir.assign(Options.ConfigDir.view());
    return 0;
}

bool Openvpn::ConfigLineStartsWith(int, std::string_view option) {
    const TunnelConnection& slot = Options.Connections[0];
    std::string path(slot.WorkDir.view());
    if (!path.empty() && path.back() != '/') path += '/';
    path += slot.ConfigFile.view();
    // A path too long for the field is refused like a file that cannot be
    // opened, never cut to some other file's name.
    std::FILE* file = path.size() <= kConfigPathMax ? std::fopen(path.c_str(), "re") : nullptr;
    if (file == nullptr) {
        showMessage(formatMessage(MessageText.buffer(), MessageText.bufferSize(),
                                  msg::kConfigOpenFailed, path));
        return false;
    }
    const std::string_view prefix = option.substr(0, 4);
    char line[kConfigLineMax + 1];
    bool atLineStart = true;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view piece(line);
        // The rest of an overlong line is not the start of a line.
        if (atLineStart && piece.substr(0, prefix.size()) == prefix) found = true;
        atLineStart = !piece.empty() && piece.back() == '\n';
    }
    std::fclose(file);
    return found;
}

bool Openvpn::MakeStopEvent(int slotIndex) {
    TunnelConnection& slot = Options.Connections[0];
    dropStopEvent(slot);
    std::snprintf(MessageText.buffer(), MessageText.bufferSize(), "openvpngui_exit_event_%d",
                  slotIndex);
    slot.StopEventName.assignPrefix(MessageText.view());
    std::shared_ptr<platform::NamedEvent> event =
        platform::NamedEvent::createOrOpen(std::string(slot.StopEventName.view()), eventFolder_);
    if (!event) {
        showMessage(formatMessage(MessageText.buffer(), MessageText.bufferSize(),
                                  msg::kCreateEventFailed, std::string(slot.StopEventName.view())));
        return false;
    }
    std::lock_guard lock(slot.HandleLock);
    slot.StopEvent = std::move(event);
    return true;
}

void Openvpn::dropStopEvent(TunnelConnection& slot) {
    std::lock_guard lock(slot.HandleLock);
    slot.StopEvent.reset();
}

void Openvpn::KillTunnelProcess(int) {
    TunnelConnection& slot = Options.Connections[0];
    uint32_t code = 0;
    if (slot.Process && slot.Process->exitCode(code)) {
        slot.Process->terminate(code);
        slot.Process.reset();
    }
}

void Openvpn::ShutdownTunnel(int slotIndex) {
    TunnelConnection& slot = Options.Connections[0];
    // A launch still going on is over; a program it started ends on the
    // stop event below.
    if (launch_) {
        launch_->leaveToStop();
        launchEnded(0);
    }
    // Taken before the kill: the monitor hands the event back as soon as
    // the killed program's output ends, and this stop must still see it.
    std::shared_ptr<platform::NamedEvent> event;
    {
        std::lock_guard lock(slot.HandleLock);
        event = slot.StopEvent;
    }
    KillTunnelProcess(0);
    slot.State.store(tsEnded);
    slot.StateNotify.store(nullptr);
    // A stop already waiting for its script is the one that goes on.
    if (stopScript_) return;
    if (!event) {
        if (TunnelStopDone) TunnelStopDone();
        return;
    }
    stopEvent_ = std::move(event);
    stopScript_ = RunDisconnectScript(*this, slotIndex, [this] { finishStop(); });
    if (!stopScript_) finishStop();
}

void Openvpn::finishStop() {
    // The script's wait is over (or cut short by a new launch).
    stopScript_.reset();
    const std::shared_ptr<platform::NamedEvent> event = std::move(stopEvent_);
    if (TunnelStopNotify) TunnelStopNotify();
    if (event) event->set();
    if (TunnelStopDone) TunnelStopDone();
}

void Openvpn::joinEndedMonitors() {
    std::erase_if(unregistered_, [](const std::unique_ptr<platform::Process>& process) {
        uint32_t code = 0;
        return !process->exitCode(code) || code != platform::kStillActive;
    });
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = monitors_.erase(it);
        } else {
            ++it;
        }
    }
}

void Openvpn::KeepUntilEnded(std::unique_ptr<platform::Process> process) {
    if (process) unregistered_.push_back(std::move(process));
}

void Openvpn::WaitForMonitors() {
    for (auto& monitor : monitors_) monitor.thread.join();
    monitors_.clear();
}

}  // namespace qirvo::tunnel
