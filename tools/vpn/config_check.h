#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qirvo::vpn {

// Decides whether openvpn may run a configuration while it holds a
// capability handed on by "vpn.exe". The text is read the way openvpn reads
// a configuration file, line by line:
//   - a line end is LF, with an optional CR before it;
//   - blanks (space, tab, ...) separate words; a word may be quoted with
//     "..." or '...', and a backslash outside '...' takes the next character
//     as it is;
//   - a line whose first word begins with '#' or ';' is a comment;
//   - the first word is the directive; a leading "--" is dropped from it;
//   - "setenv opt DIRECTIVE ..." makes openvpn run DIRECTIVE all the same,
//     so the words after "opt" are checked as a line of their own;
//   - "<NAME>" opens an inline block that a line starting with "</NAME>"
//     closes.
// Refused (the first one met is reported):
//   - directives that run a program: up, down, route-up, route-pre-down,
//     ipchange, tls-verify, auth-user-pass-verify, client-connect,
//     client-disconnect, learn-address, iproute, dns-updown;
//   - directives that load code: plugin; script-security other than 0 or 1;
//   - directives that open files for writing: log and every log-...,
//     status, writepid, genkey, tls-export-cert;
//   - directives that take the process or its settings out of our hands:
//     management and every management-..., cd, chroot, daemon, config;
//   - inline blocks other than certificate and key material (ca, cert,
//     extra-certs, key, pkcs12, dh, tls-auth, tls-crypt, tls-crypt-v2,
//     secret, crl-verify); inside an allowed block a line holding '<' or
//     '>' must be its exact closing line; a block left open;
//   - what openvpn would read otherwise than we do: a NUL byte, and a line
//     of more than kMaxConfigLineBytes bytes (openvpn reads such a line in
//     pieces, and a later piece would be a line of its own).
struct ConfigRefusal {
    int line = 0;           // 1-based line number
    std::string directive;  // the directive or block as written there
    std::string why;        // what it would do
};

inline constexpr std::size_t kMaxConfigLineBytes = 254;

// Nothing when the whole text may be run.
std::optional<ConfigRefusal> checkConfigText(std::string_view text);

// One line for the client's log: where, which directive, and why.
std::string describeRefusal(const ConfigRefusal& refusal);

}  // namespace qirvo::vpn
