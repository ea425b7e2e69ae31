/*
 * Builds the text lines added to openvpn's output so the client can follow the tunnel, and finds
 * the device holding an address. The address, up and restart notices are built from the tunnel
 * program's texts. The game-mode lines and the tunnel's figures all go through vpnLine, so each
 * starts with kVpnLinePrefix. findInterfaceAddress walks getifaddrs to map an IPv4 address to its
 * device and netmask. Every function only returns text, and callers print it.
 */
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
    // An empty reason becomes "unknown", so the parentheses never stand empty.
    return "Connection reset (" + std::string(reason.empty() ? "unknown" : reason) + "), " +
           std::string(tunnel::kRestartText);
}

namespace {

std::string vpnLine(std::string_view text) { return std::string(kVpnLinePrefix) + std::string(text); }

}  // namespace

std::string gamesRoutedNotice(std::string_view device) {
    return vpnLine("games routed on " + std::string(device));
}
std::string gameRoutedNotice(std::string_view path) {
    return vpnLine("game routed " + std::string(path));
}
std::string gameRefusedNotice(std::string_view why) {
    return vpnLine("game refused: " + std::string(why));
}
std::string gameRoutingFailedNotice(std::string_view why) {
    return vpnLine("game routing failed: " + std::string(why));
}
std::string gameTrafficNotice(uint64_t bytes, uint64_t packets, std::string_view path) {
    return vpnLine("game traffic " + std::to_string(bytes) + " " + std::to_string(packets) + " " +
                   std::string(path));
}
std::string tunnelBytesNotice(uint64_t in, uint64_t out) {
    return vpnLine("tunnel bytes " + std::to_string(in) + " " + std::to_string(out));
}
std::string farEndNotice(std::string_view address) {
    return vpnLine("tunnel far end " + std::string(address));
}

std::optional<InterfaceAddress> findInterfaceAddress(std::string_view address) {
    in_addr wanted{};
    // Anything that is not dotted IPv4 text, an empty string included, yields nothing before the
    // interface list is even read.
    if (inet_pton(AF_INET, std::string(address).c_str(), &wanted) != 1) return std::nullopt;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    // Frees the list on every return, including the early one from inside the loop.
    std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address, or with any family other than IPv4 (IPv6, link-layer), are
        // skipped.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* held = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (held->sin_addr.s_addr != wanted.s_addr) continue;
        InterfaceAddress found;
        found.device = entry->ifa_name;
        // An entry with no netmask reports this host mask.
        char text[INET_ADDRSTRLEN] = "255.255.255.255";
        if (entry->ifa_netmask != nullptr) {
            const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
            inet_ntop(AF_INET, &mask->sin_addr, text, sizeof text);
        }
        found.netmask = text;
        // The first matching entry wins; a later device holding the same address is never
        // reported.
        return found;
    }
    return std::nullopt;
}

}  // namespace qirvo::vpn
