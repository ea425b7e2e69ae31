/*
 * Builds the tunnel program's command line from the stop event name, configuration file, proxy
 * text and remote entry.
 */
#include "tunnel/tunnel_command_line.h"

#include "tunnel/tunnel_program_texts.h"

namespace qirvo::tunnel {

std::string FormatTunnelCommandLine(std::string_view stopEventName, std::string_view configFile,
                                    std::string_view proxyText, std::string_view remote) {
    std::string line = std::string(kTunnelProgramName) + " --service ";
    line += stopEventName;
    line += " 0 --config ";
    // With configFile a.ovpn and empty proxy text, the line ends in --config "a.ovpn" followed by
    // two blanks.
    if (remote.empty()) {
        line += '"';
        line += configFile;
        line += "\" ";
        line += proxyText;
        line += ' ';
        return line;
    }
    line += configFile;
    line += ' ';
    line += proxyText;
    line += " --remote ";
    line += remote;
    line += " --ca ca.crt";
    return line;
}

}  // namespace qirvo::tunnel
