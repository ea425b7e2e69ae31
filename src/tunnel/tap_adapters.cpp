/*
 * Counts the adapters whose description holds the TAP marker, and picks the driver installer's
 * command line by WOW64.
 */
#include "tunnel/tap_adapters.h"

namespace qirvo::tunnel {

int32_t CountTapAdapters(const platform::AdapterListReader& readAdapters) {
    // An empty reader is treated like a failed read, so both give -1.
    const auto adapters = readAdapters ? readAdapters() : std::nullopt;
    if (!adapters) return -1;
    int32_t count = 0;
    for (const auto& adapter : *adapters) {
        if (adapter.description.find(kTapAdapterMarker) != std::string::npos) ++count;
    }
    return count;
}

std::string TapInstallerCommandLine(bool underWow64) {
    return underWow64 ? "tapinstall64.exe install OemWin2k64.inf tap0901"
                      : "tapinstall.exe install OemWin2k.inf tap0901";
}

}  // namespace qirvo::tunnel
