#pragma once

namespace qirvo::vpn {

// When this program holds CAP_NET_ADMIN in its permitted set (root, or the
// file capability "cap_net_admin+ep" on "vpn.exe"), makes it ambient, so
// that openvpn, which carries no file capabilities of its own, gets it too
// and may create its tun device and set addresses and routes. True when the
// capability will be passed on.
bool passNetAdminToChildren();

}  // namespace qirvo::vpn
