#pragma once

#include <array>

#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

// Every name a tunnel program of this client may run under; processes of
// these names are ended at start (left by an earlier run) and at exit.
inline constexpr std::array<const char*, 2> kTunnelProgramNames = {kTunnelProgramName,
                                                                   "openvpn.exe"};

}  // namespace qirvo::tunnel
