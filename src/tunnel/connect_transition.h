#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tunnel/connect_state.h"

namespace qirvo::tunnel {

// How one line of the tunnel program's output moves a connection on: the
// monitor's state table, without the slot it is applied to.
//
// Texts are searched for anywhere in the line, case-sensitively:
//   refusal: "TLS Error: Need PEM pass phrase for private key",
//            "EVP_DecryptFinal:bad decrypt", "PKCS12_parse:mac verify failure",
//            "Received AUTH_FAILED control message", "Auth username is empty"
//   address: "Notified TAP-Win32 driver to set a DHCP IP" (see ReportedAddress)
//   restart: "process restarting"
//
// | state         | text in the line | effect                                 |
// |---------------|------------------|----------------------------------------|
// | connecting    | a refusal        | AuthFailed := 1                        |
// | connecting    | the address      | Address := it, state := connected      |
// | connected     | the restart      | state := restarting                    |
// | restarting    | a refusal        | AuthFailed := 1, state := connecting   |
// | restarting    | the address      | Address := it, state := connected      |
//
// A line may hold a refusal and the address: the refusal is applied first,
// the address after it. Every other state, and every line that holds none
// of the state's texts, changes nothing. So a tunnel that reports its
// address again after a restart is connected again, any number of times,
// and a server that refuses the account after a restart leaves the
// connection refused, as at a first log-in.
struct ConnectTransition {
    int32_t state = tsIdle;
    int32_t authFailed = 0;
    // The new Address when the line reports one (it may be empty); nothing
    // keeps the old one.
    std::optional<std::string_view> address;

    bool operator==(const ConnectTransition&) const = default;
};

// The state and refusal flag after line, from those before it. The address
// views line.
ConnectTransition NextConnectState(int32_t state, int32_t authFailed, std::string_view line);

// The address an address line reports, the text starting at position start
// of the line: at most 15 characters, ending early at "/", a blank or the
// line's end. Empty when the line is too short to hold one.
std::string_view ReportedAddress(std::string_view line, std::size_t start);

}  // namespace qirvo::tunnel
