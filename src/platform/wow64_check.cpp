#include "platform/wow64_check.h"

#include <sys/utsname.h>

#include <array>

namespace qirvo::platform {

namespace {

// Machine names of the 64-bit kernels Linux runs on.
constexpr std::array<std::string_view, 12> k64BitMachines = {
    "x86_64", "aarch64", "aarch64_be", "arm64",       "ppc64",   "ppc64le",
    "s390x",  "mips64",  "riscv64",    "loongarch64", "sparc64", "alpha"};

}  // namespace

bool isWow64(int pointerBits, std::string_view kernelMachine) {
    if (pointerBits != 32) return false;
    for (const std::string_view machine : k64BitMachines) {
        if (kernelMachine == machine) return true;
    }
    return false;
}

bool runningUnderWow64() {
    // A kernel that cannot be asked counts as not 64-bit, like a failed
    // question on the other platform.
    utsname names{};
    if (uname(&names) != 0) return false;
    return isWow64(static_cast<int>(sizeof(void*) * 8), names.machine);
}

}  // namespace qirvo::platform
