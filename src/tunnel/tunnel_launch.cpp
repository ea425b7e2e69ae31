#include "tunnel/tunnel_launch.h"

#include <cerrno>
#include <cstring>

#include "platform/command_line_split.h"
#include "platform/gbk.h"
#include "tunnel/tunnel_command_line.h"
#include "tunnel/tunnel_messages.h"
#include "tunnel/tunnel_monitor.h"
#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

namespace {

constexpr size_t kPromptChunk = 2024;
// The tunnel program gets a moment before we drop our copies of its ends.
constexpr std::chrono::milliseconds kAfterStartPause{750};

}  // namespace

int Openvpn::StartTunnel(int) {
    // A second press while a launch goes on is turned away.
    if (launch_) return 0;
    // A stop still waiting for its script ends its wait now, in its order.
    if (stopScript_) finishStop();
    launch_ = std::make_unique<TunnelLaunch>(*this, Options.Connections[0]);
    if (launch_->begin()) return 1;
    launch_.reset();
    return 0;
}

void Openvpn::AbandonLaunch() {
    if (!launch_) return;
    launch_->abandon();
    launchEnded(0);
}

void Openvpn::launchEnded(int result) {
    // The launch is let go before its owner hears of it, so the owner may
    // start the next one; it may be the caller, so it goes last.
    std::unique_ptr<TunnelLaunch> ended = std::move(launch_);
    ended.reset();
    if (TunnelLaunchDone) TunnelLaunchDone(result);
}

TunnelLaunch::TunnelLaunch(Openvpn& controller, TunnelConnection& slot)
    : controller_(controller), slot_(slot) {}

TunnelLaunch::~TunnelLaunch() {
    wait_.reset();
    script_.reset();
    if (slotHandlesSet_) {
        std::lock_guard lock(slot_.HandleLock);
        slot_.InputWrite = -1;
        slot_.OutputRead = -1;
    }
    if (!keepStopEvent_) controller_.dropStopEvent(slot_);
    if (process_) {
        if (endProgram_) process_->terminate(0);
        controller_.KeepUntilEnded(std::move(process_));
    }
}

bool TunnelLaunch::begin() {
    controller_.joinEndedMonitors();
    controller_.KillTunnelProcess(0);
    if (controller_.TunnelLaunchNotify) controller_.TunnelLaunchNotify();
    if (!prepare()) return false;
    script_ = RunPreConnectScript(controller_, 0, [this] {
        script_.reset();
        startProgram();
    });
    // Without a script the program starts now, and its pause is the first wait.
    if (!script_) startProgram();
    if (endedEarly_) return false;
    begun_ = true;
    return true;
}

bool TunnelLaunch::prepare() {
    if (controller_.ConfigLineStartsWith(0, "log ") ||
        controller_.ConfigLineStartsWith(0, "log-append ")) {
        if (!askLogOptionQuestion(controller_.gui_)) return false;
    }
    {
        std::lock_guard lock(slot_.HandleLock);
        slot_.AuthFailed.store(0);
        slot_.Address.clear();
    }
    if (!controller_.MakeStopEvent(0)) return false;

    const std::string proxyText;
    commandLine_ = FormatTunnelCommandLine(slot_.StopEventName.view(), slot_.ConfigFile.view(),
                                           proxyText, controller_.Remote.view());
    // The line's buffer holds 255 characters; a longer one is refused
    // rather than cut.
    if (commandLine_.size() > kCommandLineLimit) {
        fail(formatMessage(controller_.MessageText.buffer(), controller_.MessageText.bufferSize(),
                           msg::kCreateProcessFailed, std::string(controller_.Options.ExePath.view()),
                           commandLine_, std::string(slot_.WorkDir.view())));
        return false;
    }
    output_ = platform::makeOutputChannel();
    if (!output_) {
        fail(platform::gbkText(msg::kOutputPipeFailed));
        return false;
    }
    input_ = platform::makeMessageChannel();
    if (!input_) {
        fail(platform::gbkText(msg::kInputPipeFailed));
        return false;
    }
    return true;
}

void TunnelLaunch::startProgram() {
    platform::ProcessStart request;
    request.program = controller_.Options.ExePath.view();
    request.arguments = platform::splitWindowsCommandLine(commandLine_);
    request.workDir = slot_.WorkDir.view();
    request.standardInput = input_->theirs.get();
    request.standardOutput = output_->theirs.get();
    request.standardError = output_->theirs.get();
    process_ = platform::Process::start(request);
    if (!process_ && (errno == EACCES || errno == EPERM)) {
        // Said plainly: the user can do nothing about a command line, but
        // can ask to be let in.
        return fail(formatMessage(controller_.MessageText.buffer(),
                                  controller_.MessageText.bufferSize(), msg::kNoRightToRun,
                                  std::string(controller_.Options.ExePath.view())));
    }
    if (!process_) {
        return fail(formatMessage(controller_.MessageText.buffer(),
                                  controller_.MessageText.bufferSize(), msg::kCreateProcessFailed,
                                  std::string(controller_.Options.ExePath.view()), commandLine_,
                                  std::string(slot_.WorkDir.view())));
    }
    wait_ = controller_.loop_.after(kAfterStartPause, [this] { afterPause(); });
}

void TunnelLaunch::afterPause() {
    wait_.reset();
    if (!output_->theirs.reset() || !input_->theirs.reset()) {
        return fail(platform::gbkText(msg::kCloseHandleFailed));
    }
    {
        std::lock_guard lock(slot_.HandleLock);
        slot_.InputWrite = input_->ours.get();
        slot_.OutputRead = output_->ours.get();
    }
    slotHandlesSet_ = true;
    // From here on the program has its stop event: a later stop signals it.
    keepStopEvent_ = true;
    slot_.StateNotify.store(controller_.TunnelStateNotify ? &controller_.TunnelStateNotify
                                                          : nullptr);
    wait_ = controller_.loop_.whenReadable(output_->ours.get(), [this] { readPrompt(); });
}

void TunnelLaunch::readPrompt() {
    char chunk[kPromptChunk + 1];
    const ssize_t got = platform::readSome(output_->ours.get(), chunk, kPromptChunk);
    if (got == 0) return end(0);  // the program ended before it asked
    if (got < 0) {
        controller_.showMessage(platform::gbkText(msg::kReadOutputFailed));
        return end(-1);
    }
    chunk[got] = '\0';
    // Output before the prompt is dropped: never shown, logged or parsed.
    if (controller_.AnswerCredentialPrompt(std::string_view(chunk, static_cast<size_t>(got)), 0)) {
        startMonitor();
    }
}

void TunnelLaunch::startMonitor() {
    wait_.reset();
    MonitorLaunch monitorLaunch;
    monitorLaunch.options = &controller_.Options;
    monitorLaunch.gui = &controller_.gui_;
    monitorLaunch.outputRead = std::move(output_->ours);
    monitorLaunch.inputWrite = std::move(input_->ours);
    {
        std::lock_guard lock(slot_.HandleLock);
        monitorLaunch.stopEvent = slot_.StopEvent;
        monitorLaunch.monitorId = ++controller_.lastMonitorId_;
        slot_.MonitorId = monitorLaunch.monitorId;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto launchHolder = std::make_shared<MonitorLaunch>(std::move(monitorLaunch));
    std::thread thread;
    const bool started = controller_.startThread_(
        [launchHolder, done] {
            MonitorTunnelOutput(std::move(*launchHolder));
            done->store(true);
        },
        thread);
    if (!started) {
        // Nobody would read its output or stop it: end it now rather than
        // leave it running unregistered.
        endProgram_ = true;
        keepStopEvent_ = false;
        launchHolder.reset();  // closes this launch's ends and event
        return fail(platform::gbkText(msg::kMonitorStartFailed));
    }
    // The monitor owns the ends now; the slot's copies stay for it.
    slotHandlesSet_ = false;
    controller_.monitors_.push_back({std::move(thread), std::move(done)});
    slot_.Process = std::move(process_);
    end(1);
}

void TunnelLaunch::fail(const std::string& message) {
    if (!message.empty()) controller_.showMessage(message);
    end(0);
}

void TunnelLaunch::end(int result) {
    // Before the first wait the controller hears nothing: StartTunnel
    // reports the end itself.
    if (!begun_) {
        endedEarly_ = true;
        return;
    }
    controller_.launchEnded(result);
}

bool Openvpn::AnswerCredentialPrompt(std::string_view chunk, int) {
    if (chunk.find(kCredentialPrompt) == std::string_view::npos) return false;
    TunnelConnection& slot = Options.Connections[0];
    int input;
    {
        std::lock_guard lock(slot.HandleLock);
        input = slot.InputWrite;
    }
    const auto answer = [&](const FixedText<50>& text, const char* failure) {
        const bool ok = text.empty() ? platform::writeMessage(input, "\n", 1)
                                     : platform::writeMessage(input, text.c_str(), text.size());
        if (!ok) showMessage(platform::gbkText(text.empty() ? msg::kEmptyAnswerWriteFailed : failure));
    };
    answer(UserName, msg::kUserNameWriteFailed);
    answer(Password, msg::kPasswordWriteFailed);
    return true;
}

}  // namespace qirvo::tunnel
