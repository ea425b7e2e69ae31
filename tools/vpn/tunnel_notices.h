#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tunnel/tunnel_program_texts.h"

namespace qirvo::vpn {

// The lines we add to openvpn's own output so that the client, which reads
// the texts the tunnel program printed on its original platform, follows
// the connection.

// The tunnel is up. The client takes the address from the 55th character
// after "Notified TAP-Win32 driver to set a DHCP IP" up to the "/".
std::string addressNotice(std::string_view address, std::string_view netmask,
                          std::string_view device);

// Follows the address notice at once.
std::string upNotice(std::string_view device);

// The server refused the account name or password.
inline constexpr std::string_view kAuthFailedNotice = tunnel::kAuthFailedText;

// openvpn restarts the connection (server gone, ping timeout, ...).
std::string restartNotice(std::string_view reason);

// Printed when the account name is empty, as openvpn itself words it.
inline constexpr std::string_view kEmptyUserNameNotice = tunnel::kEmptyUserNameText;

// The lines of the game mode and the tunnel's figures, which the client
// reads to follow its games and the line:
//   "vpn.exe: games routed on DEVICE"       the route of games is in place
//   "vpn.exe: game routed PATH"             a game's sockets go through the tunnel
//   "vpn.exe: game refused: WHY"            a game that is not routed, and why
//   "vpn.exe: game routing failed: WHY"     the route of games could not be made
//   "vpn.exe: game traffic BYTES PACKETS PATH"  what a game sent through the tunnel
//   "vpn.exe: tunnel bytes IN OUT"          bytes received and sent through it
//   "vpn.exe: tunnel far end ADDRESS"       the server's address inside the tunnel
inline constexpr std::string_view kVpnLinePrefix = "vpn.exe: ";
std::string gamesRoutedNotice(std::string_view device);
std::string gameRoutedNotice(std::string_view path);
std::string gameRefusedNotice(std::string_view why);
std::string gameRoutingFailedNotice(std::string_view why);
std::string gameTrafficNotice(uint64_t bytes, uint64_t packets, std::string_view path);
std::string tunnelBytesNotice(uint64_t in, uint64_t out);
std::string farEndNotice(std::string_view address);

struct InterfaceAddress {
    std::string netmask;
    std::string device;
};

// The device that holds the IPv4 address, and the address's netmask.
std::optional<InterfaceAddress> findInterfaceAddress(std::string_view address);

}  // namespace qirvo::vpn
