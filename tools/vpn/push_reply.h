#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qirvo::vpn {

// The server's own address inside the tunnel (the tunnel's far end, which
// answers echoes through it), as openvpn's log shows the options the
// server pushed:
//   ... PUSH: Received control message: 'PUSH_REPLY,route-gateway 10.8.0.1,...'
// "route-gateway ADDRESS" gives it; without one, "ifconfig LOCAL REMOTE" of
// the point-to-point topologies gives REMOTE (with "topology subnet" the
// second word is a netmask and tells nothing). Nothing for any other line.
std::optional<std::string> farEndOfPushReply(std::string_view logLine);

// Where the log said nothing (openvpn told to say less): the first address
// of the tunnel's subnet, the one an openvpn server takes for itself.
// Empty when the texts are no IPv4 address and netmask.
std::string firstAddressOfSubnet(std::string_view address, std::string_view netmask);

}  // namespace qirvo::vpn
