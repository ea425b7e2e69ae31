#pragma once

#include <cstdint>
#include <string>

#include "platform/network_adapters.h"

namespace qirvo::tunnel {

// What a virtual adapter's description holds: matched exactly, case and
// all, anywhere in the description.
inline constexpr const char* kTapAdapterMarker = "TAP-Win32 Adapter";

// The word the driver installer prints when it has installed the driver.
inline constexpr const char* kTapInstallSuccessWord = "successfully";

// The number of adapters in the list whose description holds the marker,
// or -1 when the list cannot be read.
int32_t CountTapAdapters(const platform::AdapterListReader& readAdapters);

// The driver installer's command line: the 64-bit installer when the client
// runs under WOW64, otherwise the 32-bit one.
std::string TapInstallerCommandLine(bool underWow64);

}  // namespace qirvo::tunnel
