#include "platform/network_adapters.h"

#include <fcntl.h>
#include <net/if.h>

#include <memory>

#include "platform/unique_fd.h"

namespace qirvo::platform {

namespace {

struct NameIndexFree {
    void operator()(struct if_nameindex* list) const { if_freenameindex(list); }
};

// Opening the device is the whole test: it needs the driver loaded and the
// node present, and it tells whether this user may use it. Nothing is
// configured, so no interface comes of it.
bool tunDeviceOpens(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY));
    return fd.valid();
}

}  // namespace

std::optional<std::vector<NetworkAdapter>> readNetworkAdapters(const std::string& tunDevice) {
    std::unique_ptr<struct if_nameindex, NameIndexFree> list(if_nameindex());
    if (!list) return std::nullopt;
    std::vector<NetworkAdapter> adapters;
    for (const struct if_nameindex* entry = list.get(); entry->if_index != 0; ++entry) {
        adapters.push_back(
            {entry->if_name, std::string("Linux network interface ") + entry->if_name});
    }
    if (tunDeviceOpens(tunDevice)) adapters.push_back({"tun", kTunAdapterDescription});
    return adapters;
}

}  // namespace qirvo::platform
