#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qirvo::vpn {

// The longest account name or password we hand on. The client's own limit
// is 49 bytes; openvpn's is larger.
constexpr size_t kMaxAnswer = 127;

struct CredentialAnswer {
    std::optional<std::string> text;
    std::string error;  // why the answer was refused, when text is empty
};

// One read of standard input as one answer. The client writes each answer
// in one write with no line end, and an empty answer as a lone LF; a person
// at a terminal ends the line with LF (or CR LF). One such line end is
// dropped. What remains must hold no line break and no NUL: the answer goes
// into a management command line, where a line break would start a command
// of its own. what names the answer in the refusal ("account name").
CredentialAnswer readCredentialAnswer(std::string_view read, std::string_view what);

}  // namespace qirvo::vpn
