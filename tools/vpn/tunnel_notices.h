#pragma once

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

struct InterfaceAddress {
    std::string netmask;
    std::string device;
};

// The device that holds the IPv4 address, and the address's netmask.
std::optional<InterfaceAddress> findInterfaceAddress(std::string_view address);

}  // namespace qirvo::vpn
