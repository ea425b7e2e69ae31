/*
 * Checks NextConnectState, which takes the current state, the refusal flag and one output line of
 * the tunnel process and returns the next state, the flag and, only when it moves into
 * tsConnected, the address that line reports. The table walks each state in turn, the run feeds
 * each result back in as the next input as a caller would, and the last suite checks
 * ReportedAddress, which reads the address at a given offset of the address line.
 */
#include "tunnel/connect_transition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qirvo::tunnel;

const std::string kAddressLine =
    "Mon Notified TAP-Win32 driver to set a DHCP IP/netmask of 10.8.0.6/255.255.255.252 on "
    "interface tun0";
// Moves a connected or restarting tunnel to tsRestarting; while connecting it changes nothing.
const std::string kRestartLine = "Connection reset (ping-restart), process restarting";
const std::string kRefusalLine = "Received AUTH_FAILED control message";

// Builds an expected result; leaving the address out expects none reported, which is not the same
// as an empty address.
ConnectTransition to(int32_t state, int32_t authFailed,
                     std::optional<std::string_view> address = std::nullopt) {
    return ConnectTransition{state, authFailed, address};
}

struct TransitionCase {
    const char* name;
    int32_t state;
    int32_t authFailed;
    std::string line;
    ConnectTransition expected;
};

class ConnectTransitionTest : public testing::TestWithParam<TransitionCase> {};

TEST_P(ConnectTransitionTest, MovesOnByStateAndLine) {
    const auto& c = GetParam();
    EXPECT_EQ(NextConnectState(c.state, c.authFailed, c.line), c.expected);
}

// Refusal markers are matched case-sensitively and, once set, the flag stays set; a line carrying
// both a refusal and the address sets the flag and connects; an address seen while already
// connected reports nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, ConnectTransitionTest,
    testing::Values(
        // Connecting: a refusal marks it, the address connects.
        TransitionCase{"ConnectingNothing", tsConnecting, 0, "Initialization", to(tsConnecting, 0)},
        TransitionCase{"PemPass", tsConnecting, 0,
                       "x TLS Error: Need PEM pass phrase for private key y", to(tsConnecting, 1)},
        TransitionCase{"BadDecrypt", tsConnecting, 0, "EVP_DecryptFinal:bad decrypt",
                       to(tsConnecting, 1)},
        TransitionCase{"MacVerify", tsConnecting, 0, "PKCS12_parse:mac verify failure",
                       to(tsConnecting, 1)},
        TransitionCase{"AuthFailed", tsConnecting, 0, kRefusalLine, to(tsConnecting, 1)},
        TransitionCase{"EmptyName", tsConnecting, 0, "ERROR: Auth username is empty",
                       to(tsConnecting, 1)},
        TransitionCase{"CaseMatters", tsConnecting, 0, "received auth_failed control message",
                       to(tsConnecting, 0)},
        TransitionCase{"RefusalStays", tsConnecting, 1, "Exiting", to(tsConnecting, 1)},
        TransitionCase{"Address", tsConnecting, 0, kAddressLine, to(tsConnected, 0, "10.8.0.6")},
        TransitionCase{"RefusalAndAddressOnOneLine", tsConnecting, 0,
                       "Auth username is empty " + kAddressLine, to(tsConnected, 1, "10.8.0.6")},
        TransitionCase{"EmptyAddress", tsConnecting, 0,
                       "Notified TAP-Win32 driver to set a DHCP IP/net", to(tsConnected, 0, "")},
        TransitionCase{"RestartWhileConnecting", tsConnecting, 0, kRestartLine,
                       to(tsConnecting, 0)},
        // Connected: only a restart moves it.
        TransitionCase{"Restart", tsConnected, 0, kRestartLine, to(tsRestarting, 0)},
        TransitionCase{"RefusalWhileConnected", tsConnected, 0, kRefusalLine, to(tsConnected, 0)},
        TransitionCase{"AddressWhileConnected", tsConnected, 0, kAddressLine, to(tsConnected, 0)},
        // Restarting: the tunnel logs in again.
        TransitionCase{"BackFromRestart", tsRestarting, 0, kAddressLine,
                       to(tsConnected, 0, "10.8.0.6")},
        TransitionCase{"RefusedAfterRestart", tsRestarting, 0, kRefusalLine, to(tsConnecting, 1)},
        TransitionCase{"RefusalAndAddressAfterRestart", tsRestarting, 0,
                       kRefusalLine + " " + kAddressLine, to(tsConnected, 1, "10.8.0.6")},
        TransitionCase{"RestartAgainWhileRestarting", tsRestarting, 0, kRestartLine,
                       to(tsRestarting, 0)},
        TransitionCase{"RestartingNothing", tsRestarting, 0, "TLS: Initial packet",
                       to(tsRestarting, 0)},
        // Idle and ended: nothing at all.
        TransitionCase{"IdleAddress", tsIdle, 0, kAddressLine, to(tsIdle, 0)},
        TransitionCase{"EndedAddress", tsEnded, 0, kAddressLine, to(tsEnded, 0)},
        TransitionCase{"EndedRefusal", tsEnded, 0, kRefusalLine, to(tsEnded, 0)},
        TransitionCase{"EndedRestart", tsEnded, 0, kRestartLine, to(tsEnded, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection followed through a life of restarts, line by line.
TEST(ConnectTransitionRun, ComesBackAfterEveryRestartAndEndsRefused) {
    // A different address, so the run shows each reconnection reports the address of that
    // connection.
    const std::string secondAddress =
        "Notified TAP-Win32 driver to set a DHCP IP/netmask of 10.8.0.10/255.255.255.0 on x";
    struct Step {
        std::string line;
        int32_t state;
        int32_t authFailed;
    };
    const std::vector<Step> steps = {
        {"Initialization", tsConnecting, 0},   {kAddressLine, tsConnected, 0},
        {"Tunnel up on tun0", tsConnected, 0}, {kRestartLine, tsRestarting, 0},
        {secondAddress, tsConnected, 0},       {kRestartLine, tsRestarting, 0},
        {kAddressLine, tsConnected, 0},        {kRestartLine, tsRestarting, 0},
        {kRefusalLine, tsConnecting, 1},       {"process exiting", tsConnecting, 1},
    };
    // Starts where a fresh connection would, then threads each result into the next call.
    int32_t state = tsConnecting;
    int32_t authFailed = 0;
    std::string address;
    std::vector<std::string> addresses;
    for (const auto& step : steps) {
        const ConnectTransition next = NextConnectState(state, authFailed, step.line);
        state = next.state;
        authFailed = next.authFailed;
        // Only lines that enter tsConnected report an address, so three connections give exactly
        // three entries.
        if (next.address) addresses.emplace_back(*next.address);
        EXPECT_EQ(state, step.state) << step.line;
        EXPECT_EQ(authFailed, step.authFailed) << step.line;
    }
    EXPECT_EQ(addresses, (std::vector<std::string>{"10.8.0.6", "10.8.0.10", "10.8.0.6"}));
}

struct AddressCase {
    std::string tail;  // what follows the matched text
    const char* address;
};

class ReportedAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(ReportedAddressTest, TakesAtMost15CharactersUpToSlashOrBlank) {
    const std::string line = "Notified TAP-Win32 driver to set a DHCP IP" + GetParam().tail;
    EXPECT_EQ(ReportedAddress(line, 54), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ReportedAddressTest,
    testing::Values(AddressCase{"/netmask of 10.8.0.6/255.255.255.252 on", "10.8.0.6"},
                    AddressCase{"/netmask of 10.8.0.6 on", "10.8.0.6"},
                    AddressCase{"/netmask of 10.8.0.6", "10.8.0.6"},
                    AddressCase{"/netmask of 123456789012345678", "123456789012345"},
                    AddressCase{"/netmask of /10.8.0.6", ""}, AddressCase{"/netmask of ", ""},
                    AddressCase{"/net", ""},  // the line ends before the address
                    AddressCase{"", ""}));

}  // namespace
