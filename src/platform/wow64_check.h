#pragma once

#include <string_view>

namespace qirvo::platform {

// True when a 32-bit program runs on a 64-bit kernel: the case where the
// 64-bit driver installer is the one to run.
bool runningUnderWow64();

// The rule behind it: a program built with pointerBits-wide pointers on a
// kernel whose machine name (as uname reports it) is kernelMachine. An
// unknown or empty machine name counts as not 64-bit.
bool isWow64(int pointerBits, std::string_view kernelMachine);

}  // namespace qirvo::platform
