#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qirvo::vpn {

// The texts we exchange with openvpn over its management interface: the
// commands we send and the notifications of its that we act on.

// A word of a management command: in double quotes, with a backslash before
// each backslash and double quote inside. The text must hold no line break
// or NUL (see credential_answer.h); other bytes, GBK included, go as they
// are.
std::string quoteManagementWord(std::string_view text);

// "username "Auth" ..." and "password "Auth" ...", each with its line end.
std::string authCommands(std::string_view userName, std::string_view password);

// What a line from the management interface tells us.
enum class ManagementNote {
    Other,         // nothing we act on
    NeedAuth,      // >PASSWORD:Need 'Auth' username/password
    AuthFailed,    // >PASSWORD:Verification Failed: 'Auth'
    Connected,     // >STATE:...,CONNECTED,SUCCESS,LOCAL-ADDRESS,REMOTE-ADDRESS,...
    Reconnecting,  // >STATE:...,RECONNECTING,REASON,...
    ByteCount,     // >BYTECOUNT:IN,OUT (after "bytecount N")
};

struct ManagementLine {
    ManagementNote note = ManagementNote::Other;
    std::string localAddress;   // Connected: the tunnel address, may be empty
    std::string remoteAddress;  // Connected: the server's address, may be empty
    std::string reason;         // Reconnecting: why openvpn restarts
    uint64_t bytesIn = 0;       // ByteCount: received through the tunnel so far
    uint64_t bytesOut = 0;      //            and sent
};

// Reads one line (without its CR LF).
ManagementLine readManagementLine(std::string_view line);

}  // namespace qirvo::vpn
