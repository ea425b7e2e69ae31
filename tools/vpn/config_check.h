#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config_reading.h"

namespace qirvo::vpn {

// Decides whether openvpn may run a configuration while it holds the
// capability "vpn.exe" hands on, and gives the text it runs instead of the
// file. The text is read twice, as openvpn reads it (config_reading.h), by
// two readings written apart; it is refused:
//   - at a fault of the first reading (what openvpn reads otherwise than we
//     would, or not at all);
//   - when the second reading differs from the first;
//   - at the first entry the allowed list refuses (config_directives.h);
//   - when the entries written afresh (writeConfigText) do not read back
//     into the same entries.
// What openvpn is then given is that text, never the file's own bytes.
struct ConfigRefusal {
    int line = 0;           // 1-based line number
    std::string directive;  // the directive, block or bytes as written there
    std::string why;        // why it may not stand
};

struct CheckedConfig {
    std::optional<ConfigRefusal> refusal;  // set: openvpn may not run it
    std::string text;                      // otherwise: what openvpn reads
};

CheckedConfig checkConfigText(std::string_view text);

// One line for the client's log: where, which directive, and why.
std::string describeRefusal(const ConfigRefusal& refusal);

}  // namespace qirvo::vpn
