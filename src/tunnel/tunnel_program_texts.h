#pragma once

#include <cstddef>
#include <string_view>

// The texts the client and its tunnel program "vpn.exe" (tools/vpn)
// exchange: the program's name, its credential prompt and the lines of its
// output the client acts on. Both sides include this one header, so the
// two never drift apart.
namespace qirvo::tunnel {

// The tunnel program delivered beside the client.
inline constexpr const char* kTunnelProgramName = "vpn.exe";

// Printed once, whole in one write, before the program reads the account
// name and the password as its next two reads of standard input.
inline constexpr std::string_view kCredentialPrompt = "Enter Auth Username:";

// The tunnel is up: the line carries the address after kAddressText and
// kAddressLead, up to the next "/".
inline constexpr std::string_view kAddressText = "Notified TAP-Win32 driver to set a DHCP IP";
inline constexpr std::string_view kAddressLead = "/netmask of ";
// Where the address starts in such a line.
inline constexpr std::size_t kAddressOffset = kAddressText.size() + kAddressLead.size();
static_assert(kAddressOffset == 54);

// The server refused the account name or password.
inline constexpr std::string_view kAuthFailedText = "Received AUTH_FAILED control message";

// An empty account name, worded as openvpn words it.
inline constexpr std::string_view kEmptyUserNameText = "ERROR: Auth username is empty";

// The connection restarts (server gone, ping timeout, ...): the end of the
// line that says so.
inline constexpr std::string_view kRestartText = "process restarting";

}  // namespace qirvo::tunnel
