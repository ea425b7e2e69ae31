#include "tunnel/connection_scripts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <string_view>
#include <thread>

#include "platform/process.h"
#include "platform/unique_fd.h"
#include "tunnel/openvpn.h"

namespace qirvo::tunnel {

namespace {

constexpr std::string_view kPreConnectScript = "_pre.bat";
constexpr std::string_view kDisconnectScript = "_down.bat";
constexpr const char* kShell = "/bin/sh";

void runScript(Openvpn& controller, std::string_view fileName, int32_t waitLimit) {
    const std::string folder(controller.Options.Connections[0].WorkDir.view());
    // Without a folder there is no script to look for.
    if (folder.empty()) return;
    std::string path = folder;
    if (path.back() != '/') path += '/';
    path += fileName;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return;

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
    std::unique_ptr<platform::Process> script = platform::Process::start(request);
    if (!script) return;

    for (int32_t check = 0; check <= waitLimit; ++check) {
        uint32_t code = 0;
        if (!script->exitCode(code) || code != platform::kStillActive) return;
        std::this_thread::sleep_for(controller.ScriptCheckStep());
    }
    controller.KeepUntilEnded(std::move(script));
}

}  // namespace

void RunPreConnectScript(Openvpn& controller, int) {
    runScript(controller, kPreConnectScript, controller.Options.PreConnectWait);
}

void RunDisconnectScript(Openvpn& controller, int) {
    runScript(controller, kDisconnectScript, controller.Options.DisconnectWait);
}

}  // namespace qirvo::tunnel
