// A library a member plants for openvpn to load: as a plugin, an OpenSSL
// provider or a PKCS #11 provider. However it is loaded, it leaves a mark
// beside itself, "<its path>.ran", with the capabilities it ran with: what
// the tests look for to know that a member's own code ran.
#include <dlfcn.h>

#include <fstream>
#include <string>

namespace {

__attribute__((constructor)) void leaveMark() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&leaveMark), &info) == 0 || info.dli_fname == nullptr)
        return;
    std::ofstream mark(std::string(info.dli_fname) + ".ran");
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Cap", 0) == 0) mark << line << "\n";
    }
}

}  // namespace
