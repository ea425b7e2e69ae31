#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qirvo::platform {

// Where the kernel's TUN/TAP driver is reached.
inline constexpr const char* kTunDevicePath = "/dev/net/tun";

// What the TUN/TAP driver reports itself as in the adapter list: the name
// the tunnel program and the client know the virtual adapter by.
inline constexpr const char* kTunAdapterDescription = "TAP-Win32 Adapter V9 (Linux TUN/TAP)";

struct NetworkAdapter {
    std::string name;
    std::string description;
};

// The machine's network adapters, each with a description:
// - every interface the kernel lists, described as a plain network
//   interface;
// - while the TUN/TAP device at tunDevice exists and can be opened, one more
//   adapter for the driver, described as kTunAdapterDescription. When the
//   driver is missing, or we may not open its device, there is none.
// Nothing when the interface list cannot be read.
std::optional<std::vector<NetworkAdapter>> readNetworkAdapters(
    const std::string& tunDevice = kTunDevicePath);

// The adapter list as its users see it; tests put their own lists in.
using AdapterListReader = std::function<std::optional<std::vector<NetworkAdapter>>()>;

}  // namespace qirvo::platform
