#include "config_check.h"

#include <algorithm>

#include "config_directives.h"

namespace qirvo::vpn {

CheckedConfig checkConfigText(std::string_view text) {
    // The entries read before a fault come first: the refusal names the
    // earliest line at fault, whichever the reason.
    const ConfigReading reading = readConfigText(text);
    for (const ConfigEntry& entry : reading.entries) {
        if (auto why = refusalOfDirective(entry)) {
            const std::string shown = entry.block ? "<" + entry.words[0] + ">" : entry.words[0];
            return {ConfigRefusal{entry.line, shown, std::move(*why)}, {}};
        }
    }
    if (reading.fault) {
        const ConfigFault& fault = *reading.fault;
        return {ConfigRefusal{fault.line, fault.what, fault.why}, {}};
    }
    if (readConfigTextAgain(text) != reading)
        return {ConfigRefusal{1, "the file", "is read in two ways that differ"}, {}};
    // What openvpn gets must read back into the same entries (an argument
    // that quoting makes too long for one line would not).
    std::string written = writeConfigText(reading.entries);
    const ConfigReading again = readConfigText(written);
    const auto sameWords = [](const ConfigEntry& a, const ConfigEntry& b) {
        return a.words == b.words && a.block == b.block;
    };
    if (again.fault || !std::equal(again.entries.begin(), again.entries.end(),
                                   reading.entries.begin(), reading.entries.end(), sameWords))
        return {ConfigRefusal{1, "the file", "cannot be handed on to openvpn unchanged"}, {}};
    return {std::nullopt, std::move(written)};
}

std::string describeRefusal(const ConfigRefusal& refusal) {
    return "line " + std::to_string(refusal.line) + ": \"" + refusal.directive +
           "\" is not allowed: it " + refusal.why;
}

}  // namespace qirvo::vpn
