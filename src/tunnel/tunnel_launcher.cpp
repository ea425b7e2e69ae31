#include <time.h>

#include <cstring>

#include "platform/command_line_split.h"
#include "platform/io_channel.h"
#include "platform/process.h"
#include "tunnel/connection_scripts.h"
#include "tunnel/openvpn.h"
#include "tunnel/tunnel_command_line.h"
#include "tunnel/tunnel_messages.h"
#include "tunnel/tunnel_monitor.h"
#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

namespace {

constexpr size_t kPromptChunk = 2024;
// The tunnel program gets a moment before we drop our copies of its ends.
constexpr long kAfterStartPauseMs = 750;
// The credential wait sleeps until output or a window event arrives; this
// only bounds each sleep.
constexpr int kWaitSliceMs = 500;

void pauseMs(long ms) {
    timespec rest{ms / 1000, (ms % 1000) * 1000 * 1000};
    while (nanosleep(&rest, &rest) != 0) {
    }
}

}  // namespace

int Openvpn::StartTunnel(int) {
    // The credential wait runs the window pump, so a second press could
    // arrive here while a launch still waits: it is turned away.
    if (launching_) return 0;
    launching_ = true;
    abandonLaunch_ = false;
    const int result = launch(Options.Connections[0]);
    launching_ = false;
    return result;
}

int Openvpn::launch(TunnelConnection& slot) {
    joinEndedMonitors();
    KillTunnelProcess(0);
    if (TunnelLaunchNotify) TunnelLaunchNotify();

    if (ConfigLineStartsWith(0, "log ") || ConfigLineStartsWith(0, "log-append ")) {
        if (!askLogOptionQuestion(gui_)) return 0;
    }
    {
        std::lock_guard lock(slot.HandleLock);
        slot.AuthFailed.store(0);
        slot.Address.clear();
    }
    if (!MakeStopEvent(0)) return 0;

    const std::string proxyText;
    const std::string commandLine = FormatTunnelCommandLine(
        slot.StopEventName.view(), slot.ConfigFile.view(), proxyText, Remote.view());
    const auto createFailed = [&] {
        showMessage(formatMessage(MessageText.buffer(), MessageText.bufferSize(),
                                  msg::kCreateProcessFailed, std::string(Options.ExePath.view()),
                                  commandLine, std::string(slot.WorkDir.view())));
        dropStopEvent(slot);
        return 0;
    };
    // The line's buffer holds 255 characters; a longer one is refused
    // rather than cut.
    if (commandLine.size() > kCommandLineLimit) return createFailed();

    auto output = platform::makeOutputChannel();
    if (!output) {
        showMessage(gbkText(msg::kOutputPipeFailed));
        dropStopEvent(slot);
        return 0;
    }
    auto input = platform::makeMessageChannel();
    if (!input) {
        showMessage(gbkText(msg::kInputPipeFailed));
        dropStopEvent(slot);
        return 0;
    }

    RunPreConnectScript(*this, 0);

    platform::ProcessStart request;
    request.program = Options.ExePath.view();
    request.arguments = platform::splitWindowsCommandLine(commandLine);
    request.workDir = slot.WorkDir.view();
    request.standardInput = input->theirs.get();
    request.standardOutput = output->theirs.get();
    request.standardError = output->theirs.get();
    std::unique_ptr<platform::Process> process = platform::Process::start(request);
    if (!process) return createFailed();

    pauseMs(kAfterStartPauseMs);

    if (!output->theirs.reset() || !input->theirs.reset()) {
        showMessage(gbkText(msg::kCloseHandleFailed));
        dropStopEvent(slot);
        unregistered_.push_back(std::move(process));
        return 0;
    }
    {
        std::lock_guard lock(slot.HandleLock);
        slot.InputWrite = input->ours.get();
        slot.OutputRead = output->ours.get();
    }
    slot.StateNotify.store(TunnelStateNotify ? &TunnelStateNotify : nullptr);

    const int waited = waitForCredentialPrompt(output->ours.get());
    if (waited != 1) {
        // The program ended (or its output failed) before it asked: these
        // ends are of no more use. The stop event stays for a later stop.
        {
            std::lock_guard lock(slot.HandleLock);
            slot.InputWrite = -1;
            slot.OutputRead = -1;
        }
        if (abandonLaunch_) process->terminate(0);
        unregistered_.push_back(std::move(process));
        return waited;
    }

    MonitorLaunch monitorLaunch;
    monitorLaunch.options = &Options;
    monitorLaunch.gui = &gui_;
    monitorLaunch.outputRead = std::move(output->ours);
    monitorLaunch.inputWrite = std::move(input->ours);
    {
        std::lock_guard lock(slot.HandleLock);
        monitorLaunch.stopEvent = slot.StopEvent;
        monitorLaunch.monitorId = ++lastMonitorId_;
        slot.MonitorId = monitorLaunch.monitorId;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto launchHolder = std::make_shared<MonitorLaunch>(std::move(monitorLaunch));
    std::thread thread;
    const bool started = startThread_(
        [launchHolder, done] {
            MonitorTunnelOutput(std::move(*launchHolder));
            done->store(true);
        },
        thread);
    if (!started) {
        showMessage(gbkText(msg::kMonitorStartFailed));
        // Nobody would read its output or stop it: end it now rather than
        // leave it running unregistered.
        process->terminate(0);
        {
            std::lock_guard lock(slot.HandleLock);
            slot.InputWrite = -1;
            slot.OutputRead = -1;
            slot.StopEvent.reset();
        }
        launchHolder.reset();  // closes this launch's ends and event
        return 0;
    }
    monitors_.push_back({std::move(thread), std::move(done)});
    slot.Process = std::move(process);
    return 1;
}

void Openvpn::AbandonLaunch() {
    if (launching_) abandonLaunch_ = true;
}

int Openvpn::waitForCredentialPrompt(int outputRead) {
    char chunk[kPromptChunk + 1];
    for (;;) {
        gui_.processPendingMessages();
        if (abandonLaunch_) return 0;
        if (!platform::readReady(outputRead)) {
            // Sleeps until output or a window event arrives: the windows
            // stay responsive and no core is spent.
            gui_.waitReadableOrEvents(outputRead, kWaitSliceMs);
            continue;
        }
        const ssize_t got = platform::readSome(outputRead, chunk, kPromptChunk);
        if (got == 0) return 0;  // the program ended before it asked
        if (got < 0) {
            showMessage(gbkText(msg::kReadOutputFailed));
            return -1;
        }
        chunk[got] = '\0';
        // Output before the prompt is dropped: never shown, logged or parsed.
        if (AnswerCredentialPrompt(std::string_view(chunk, static_cast<size_t>(got)), 0)) return 1;
    }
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
        if (!ok) showMessage(gbkText(text.empty() ? msg::kEmptyAnswerWriteFailed : failure));
    };
    answer(UserName, msg::kUserNameWriteFailed);
    answer(Password, msg::kPasswordWriteFailed);
    return true;
}

}  // namespace qirvo::tunnel
