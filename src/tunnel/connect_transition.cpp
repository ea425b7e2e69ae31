/*
 * Turns one output line into the next state, refusal flag and reported address, without touching
 * any slot: the caller stores what NextConnectState returns.
 */
#include "tunnel/connect_transition.h"

#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

namespace {

// The longest dotted IPv4 address has fifteen characters.
constexpr std::size_t kAddressMax = 15;

constexpr std::string_view kRefusalTexts[] = {
    "TLS Error: Need PEM pass phrase for private key",
    "EVP_DecryptFinal:bad decrypt",
    "PKCS12_parse:mac verify failure",
    kAuthFailedText,
    "Auth username is empty",
};

bool contains(std::string_view line, std::string_view text) {
    return line.find(text) != std::string_view::npos;
}

bool holdsRefusal(std::string_view line) {
    for (const auto text : kRefusalTexts) {
        if (contains(line, text)) return true;
    }
    return false;
}

}  // namespace

std::string_view ReportedAddress(std::string_view line, std::size_t start) {
    if (start >= line.size()) return {};
    std::string_view address = line.substr(start, kAddressMax);
    const std::size_t stop = address.find_first_of("/ ");
    return stop == std::string_view::npos ? address : address.substr(0, stop);
}

ConnectTransition NextConnectState(int32_t state, int32_t authFailed, std::string_view line) {
    ConnectTransition next{state, authFailed, std::nullopt};
    switch (state) {
        case tsConnecting:
        case tsRestarting: {
            // A tunnel that restarts logs in again: it is looked at as a
            // first log-in is.
            if (holdsRefusal(line)) {
                // This leaves tsConnecting as it was and turns tsRestarting back into
                // tsConnecting; the address check below may still override the state.
                next.authFailed = 1;
                next.state = tsConnecting;
            }
            const std::size_t at = line.find(kAddressText);
            if (at != std::string_view::npos) {
                next.address = ReportedAddress(line, at + kAddressOffset);
                next.state = tsConnected;
            }
            break;
        }
        case tsConnected:
            if (contains(line, kRestartText)) next.state = tsRestarting;
            break;
        default:
            break;
    }
    return next;
}

}  // namespace qirvo::tunnel
