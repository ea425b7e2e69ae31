#pragma once

#include <optional>
#include <string>

#include "config_reading.h"

namespace qirvo::vpn {

// The directives a configuration may hold when openvpn runs it with the
// capability "vpn.exe" hands on: those a client configuration needs (the
// operator's "tovar.dat" and the usual client settings), each with the
// arguments it may take. Everything else is refused, among it whatever
// includes a file, loads code, runs a program, opens the management
// interface, writes a file, names, makes or removes a device, adds a route,
// changes users or folders, or reads further options (setenv,
// ignore-unknown-option, <connection> blocks).
//
// Allowed (arguments in order; [x] may be left out; a|b one of these
// words; N digits, at most 9; HOST letters, digits, '.', '-', ':', '_';
// TEXT printable ASCII; FILE a file openvpn reads as the user):
//   client, pull, tls-client, nobind, float, persist-key, persist-tun,
//   remote-random, remote-random-hostname, auth-nocache, mute-replay-warnings,
//   route-nopull, tun-ipv6, push-peer-info, fast-io, ping-timer-rem,
//   auth-user-pass (no file: the account comes over the management socket)
//   dev tun; dev-type tun
//   proto udp|udp4|udp6|tcp|tcp4|tcp6|tcp-client|tcp4-client|tcp6-client
//   remote HOST [N [PROTO as above]]; port N; rport N
//   resolv-retry N|infinite; connect-retry N [N]; connect-retry-max N;
//   connect-timeout N; server-poll-timeout N; hand-window N; tran-window N;
//   tls-timeout N; reneg-sec N [N]; reneg-bytes N; reneg-pkts N;
//   keepalive N N; ping N; ping-restart N; ping-exit N; inactive N [N];
//   explicit-exit-notify [N]; verb N (at most 11); mute N; replay-window N [N];
//   tun-mtu N; link-mtu N; mssfix [N [mtu|fixed]]; fragment N [mtu];
//   sndbuf N; rcvbuf N; route-delay [N [N]]
//   remote-cert-tls server; verify-x509-name TEXT [subject|name|name-prefix];
//   remote-cert-ku TEXT..., remote-cert-eku TEXT
//   cipher, data-ciphers, data-ciphers-fallback, ncp-ciphers, auth,
//   tls-cipher, tls-ciphersuites, tls-groups, tls-version-max: TEXT
//   tls-version-min TEXT [or-highest]; key-direction 0|1
//   comp-lzo [yes|no|adaptive]; compress [lz4|lz4-v2|lzo|stub|stub-v2|migrate];
//   allow-compression yes|no|asym
//   topology net30|p2p|subnet; auth-retry none|nointeract|interact
//   key material, as a FILE or an inline block: ca, cert, key, extra-certs,
//   pkcs12, tls-crypt, tls-crypt-v2; tls-auth and secret with [0|1];
//   crl-verify with [dir]
//
// Nothing when the entry may stand; otherwise why it may not.
std::optional<std::string> refusalOfDirective(const ConfigEntry& entry);

}  // namespace qirvo::vpn
