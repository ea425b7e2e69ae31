#pragma once

#include <string>
#include <string_view>

namespace qirvo::tunnel {

// The longest command line the launcher hands to the tunnel program.
constexpr size_t kCommandLineLimit = 255;

// The tunnel program's command line. Without a remote the configuration name
// is quoted and the line ends in one blank; with one the name is bare and
// the remote entry goes in unchanged, so a port in the entry reaches the
// program as a further word. The proxy text (always empty) leaves two
// blanks in a row.
std::string FormatTunnelCommandLine(std::string_view stopEventName, std::string_view configFile,
                                    std::string_view proxyText, std::string_view remote);

}  // namespace qirvo::tunnel
