#include "tunnel_notices.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <memory>

namespace qirvo::vpn {

std::string addressNotice(std::string_view address, std::string_view netmask,
                          std::string_view device) {
    std::string line(tunnel::kAddressText);
    line.append(tunnel::kAddressLead)
        .append(address)
        .append("/")
        .append(netmask)
        .append(" on interface ")
        .append(device);
    return line;
}

std::string upNotice(std::string_view device) { return "Tunnel up on " + std::string(device); }

std::string restartNotice(std::string_view reason) {
    return "Connection reset (" + std::string(reason.empty() ? "unknown" : reason) + "), " +
           std::string(tunnel::kRestartText);
}

std::optional<InterfaceAddress> findInterfaceAddress(std::string_view address) {
    in_addr wanted{};
    if (inet_pton(AF_INET, std::string(address).c_str(), &wanted) != 1) return std::nullopt;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* held = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (held->sin_addr.s_addr != wanted.s_addr) continue;
        InterfaceAddress found;
        found.device = entry->ifa_name;
        char text[INET_ADDRSTRLEN] = "255.255.255.255";
        if (entry->ifa_netmask != nullptr) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            inet_ntop(AF_INET, &mask->sin_addr, text, sizeof text);
        }
        found.netmask = text;
        return found;
    }
    return std::nullopt;
}

}  // namespace qirvo::vpn
