#include "tunnel/connection_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "tunnel/openvpn.h"

namespace qirvo::tunnel {

namespace {

constexpr std::string_view kPreConnectScript = "_pre.bat";
constexpr std::string_view kDisconnectScript = "_down.bat";
constexpr const char* kShell = "/bin/sh";

std::unique_ptr<platform::Process> startScript(const Openvpn& controller,
                                               std::string_view fileName) {
    const std::string folder(controller.Options.Connections[0].WorkDir.view());
    // Without a folder there is no script to look for.
    if (folder.empty()) return nullptr;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += fileName;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return nullptr;

    // The script gets no terminal: its standard descriptors lead nowhere.
    platform::UniqueFd nowhere(open("/dev/null", O_RDWR | O_CLOEXEC));
    platform::ProcessStart request;
    request.program = kShell;
    // The path is one argument, so a folder name with blanks works.
    request.arguments = {"sh", path};
    request.workDir = folder;
    request.standardInput = nowhere.get();
    request.standardOutput = nowhere.get();
    request.standardError = nowhere.get();
    request.newSession = true;
    return platform::Process::start(request);
}

std::unique_ptr<ScriptWait> runScript(Openvpn& controller, std::string_view fileName,
                                      int32_t waitLimit, std::function<void()> done) {
    std::unique_ptr<platform::Process> script = startScript(controller, fileName);
    if (!script) return nullptr;
    return std::make_unique<ScriptWait>(controller, std::move(script), waitLimit, std::move(done));
}

}  // namespace

ScriptWait::ScriptWait(Openvpn& controller, std::unique_ptr<platform::Process> script,
                       int32_t waitLimit, std::function<void()> done)
    : controller_(controller),
      script_(std::move(script)),
      checksLeft_(waitLimit + 1),
      done_(std::move(done)) {
    check();
}

ScriptWait::~ScriptWait() {
    // Ended or not, its exit is collected by the controller.
    controller_.KeepUntilEnded(std::move(script_));
}

void ScriptWait::check() {
    uint32_t code = 0;
    const bool ended = !script_->exitCode(code) || code != platform::kStillActive;
    if (!ended && checksLeft_-- > 0) {
        timer_ = controller_.Loop().after(controller_.ScriptCheckStep(), [this] { check(); });
        return;
    }
    // The first check runs inside the constructor: done is called from the
    // loop, never before the caller holds this wait.
    // The owner may drop this wait from inside done.
    timer_ = controller_.Loop().after(std::chrono::milliseconds(0), [this] {
        const auto done = std::move(done_);
        done();
    });
}

std::unique_ptr<ScriptWait> RunPreConnectScript(Openvpn& controller, int,
                                                std::function<void()> done) {
    return runScript(controller, kPreConnectScript, controller.Options.PreConnectWait,
                     std::move(done));
}

std::unique_ptr<ScriptWait> RunDisconnectScript(Openvpn& controller, int,
                                                std::function<void()> done) {
    return runScript(controller, kDisconnectScript, controller.Options.DisconnectWait,
                     std::move(done));
}

}  // namespace qirvo::tunnel
