// The driver installer delivered beside the client: "install INF HWID"
// makes the virtual adapter usable. On Linux the adapter is the kernel's
// TUN/TAP driver, so the installer loads the tun module when the kernel
// lacks it and creates the device node when it is missing. It prints what
// it does, and a line with "successfully" only when the device opens at
// the end. Exit codes: 0 installed, 1 failed, 2 wrong command line,
// 3 not allowed to do it (run it as root).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/network_adapters.h"
#include "platform/process.h"
#include "platform/program_lookup.h"
#include "platform/unique_fd.h"

namespace {

using qirvo::platform::kTunDevicePath;

constexpr const char* kDeviceFolder = "/dev/net";
constexpr unsigned kTunMajor = 10;
constexpr unsigned kTunMinor = 200;
constexpr mode_t kDeviceMode = 0666;

enum ExitCode { kInstalled = 0, kFailed = 1, kUsage = 2, kNotAllowed = 3 };

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

bool notAllowed(int error) { return error == EPERM || error == EACCES; }

// Opens the device; 0 when it opens, else the error.
int openDevice() {
    qirvo::platform::UniqueFd fd(open(kTunDevicePath, O_RDWR | O_CLOEXEC | O_NOCTTY));
    return fd.valid() ? 0 : errno;
}

// True when the kernel has the TUN/TAP driver, loaded or built in: it
// registers the "tun" miscellaneous device.
bool kernelHasTunDriver() {
    std::ifstream misc("/proc/misc");
    unsigned minor = 0;
    std::string name;
    while (misc >> minor >> name) {
        if (name == "tun") return true;
    }
    return false;
}

bool loadTunModule() {
    std::optional<std::string> modprobe = qirvo::platform::findProgram("modprobe", "");
    for (const char* fallback : {"/usr/sbin/modprobe", "/sbin/modprobe"}) {
        if (!modprobe && access(fallback, X_OK) == 0) modprobe = fallback;
    }
    if (!modprobe) {
        complain("modprobe was not found; cannot load the tun module.");
        return false;
    }
    qirvo::platform::ProcessStart request;
    request.program = *modprobe;
    request.arguments = {"modprobe", "tun"};
    auto process = qirvo::platform::Process::start(request);
    uint32_t code = qirvo::platform::kStillActive;
    while (process && process->exitCode(code) && code == qirvo::platform::kStillActive) {
        usleep(20 * 1000);
    }
    if (!process || code != 0) {
        complain("Loading the tun module failed (modprobe exit code " + std::to_string(code) +
                 ").");
        return false;
    }
    return true;
}

// Creates the device node; 0 on success, else the error.
int createDevice() {
    if (mkdir(kDeviceFolder, 0755) != 0 && errno != EEXIST) return errno;
    if (mknod(kTunDevicePath, S_IFCHR | kDeviceMode, makedev(kTunMajor, kTunMinor)) != 0) {
        return errno;
    }
    // mknod honours the umask; the device is for every user.
    if (chmod(kTunDevicePath, kDeviceMode) != 0) return errno;
    return 0;
}

int install(const std::string& inf, const std::string& hardwareId) {
    say("Installing the virtual adapter " + hardwareId + " (driver package " + inf +
        "): on Linux this is the kernel's TUN/TAP driver at " + kTunDevicePath + ".");
    int error = openDevice();
    if (error != 0) {
        if (!kernelHasTunDriver()) {
            say("The kernel has no TUN/TAP driver yet; loading the tun module.");
            if (!loadTunModule() && geteuid() != 0) {
                complain("Loading kernel modules needs root: run the installer as root.");
                return kNotAllowed;
            }
        }
        struct stat info {};
        if (lstat(kTunDevicePath, &info) != 0 && errno == ENOENT) {
            say(std::string("Creating ") + kTunDevicePath +
                " (character device 10:200, mode 0666).");
            const int created = createDevice();
            if (created != 0) {
                complain(std::string("Cannot create ") + kTunDevicePath + ": " +
                         std::strerror(created) +
                         (notAllowed(created) ? "; run the installer as root." : "."));
                return notAllowed(created) ? kNotAllowed : kFailed;
            }
        }
        error = openDevice();
    }
    if (error != 0) {
        complain(std::string("Cannot open ") + kTunDevicePath + ": " + std::strerror(error) +
                 (notAllowed(error) ? "; run the installer as root." : "."));
        return notAllowed(error) ? kNotAllowed : kFailed;
    }
    say(std::string(qirvo::platform::kTunAdapterDescription) + " installed successfully.");
    return kInstalled;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::strcmp(argv[1], "install") != 0) {
        const char* name = argc > 0 ? argv[0] : "tapinstall.exe";
        const char* slash = std::strrchr(name, '/');
        complain(std::string("usage: ") + (slash ? slash + 1 : name) + " install INF HWID");
        return kUsage;
    }
    return install(argv[2], argv[3]);
}
