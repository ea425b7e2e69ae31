/*
 * Checks and splits the client's command line. parseVpnArguments fixes the first five words and
 * passes the rest on as openvpn options, refusing the options the bridge sets itself and taking
 * out --games-only. refusedCapableOption narrows those options to --remote and --ca when a
 * capability is held. resolveInFolder turns relative file names into paths in the starting folder.
 * Refusals come back as text.
 */
#include "vpn_arguments.h"

#include <array>
#include <string_view>

namespace qirvo::vpn {

const char* const kVpnUsage =
    "usage: vpn.exe --service EVENT 0 --config FILE [--games-only] [--remote HOST [PORT]] "
    "[--ca FILE] [other openvpn options]";

namespace {

// Options that would take the tunnel out of our hands.
constexpr std::array<std::string_view, 5> kOwnOptions = {"--service", "--config", "--daemon",
                                                         "--management", "--log"};

// A reserved option matches exactly or as a prefix followed by "-". So "--log-append" is refused,
// while "--logfile" is not.
bool isOwnOption(const std::string& option) {
    for (std::string_view own : kOwnOptions) {
        // "--management-client", "--log-append" and their kin included.
        if (option == own || option.rfind(std::string(own) + "-", 0) == 0) return true;
    }
    return false;
}

ParsedArguments refuse(std::string why) { return {std::nullopt, std::move(why)}; }

}  // namespace

ParsedArguments parseVpnArguments(const std::vector<std::string>& arguments) {
    // Fewer than five words are refused before any index is read.
    if (arguments.size() < 5 || arguments[0] != "--service" || arguments[3] != "--config")
        return refuse("the command line must start with --service EVENT 0 --config FILE");
    // A name starting with "--" means the event name was left out and the next option took its
    // place.
    if (arguments[1].empty() || arguments[1].rfind("--", 0) == 0)
        return refuse("the stop event has no name");
    if (arguments[2] != "0") return refuse("the service option's second word must be 0");
    if (arguments[4].empty()) return refuse("the configuration file has no name");

    VpnArguments parsed;
    parsed.stopEventName = arguments[1];
    parsed.configFile = arguments[4];
    for (size_t i = 5; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Only the first extra word must be an option. Later plain words pass on as values, such
        // as the HOST and PORT after --remote.
        if (i == 5 && word.rfind("--", 0) != 0) return refuse("\"" + word + "\" is not an option");
        if (isOwnOption(word)) return refuse(word + " is set by vpn.exe itself");
        // Taken wherever it appears and never passed to openvpn; a repeat just sets the flag
        // again.
        if (word == kGamesOnlyOption) {
            parsed.gamesOnly = true;
            continue;
        }
        parsed.openvpnOptions.push_back(word);
    }
    return {std::move(parsed), {}};
}

std::string refusedCapableOption(const std::vector<std::string>& options) {
    const auto isWord = [](const std::string& word) {
        return !word.empty() && word.rfind("-", 0) != 0;
    };
    const auto isPort = [](const std::string& word) {
        return !word.empty() && word.size() <= 5 &&
               word.find_first_not_of("0123456789") == std::string::npos;
    };
    // i steps over the words each allowed option consumes. For example, "--remote h 1194 --ca c"
    // goes from 0 to 3 to 5. A port has at most five digits, and a host or file must not start
    // with "-".
    for (size_t i = 0; i < options.size();) {
        const std::string& option = options[i];
        if (option == "--remote" && i + 1 < options.size() && isWord(options[i + 1])) {
            i += 2;
            if (i < options.size() && isPort(options[i])) ++i;
        } else if (option == "--ca" && i + 1 < options.size() && isWord(options[i + 1])) {
            i += 2;
        } else {
            // Any other word, including a --remote or --ca missing its value, refuses the whole
            // list at the first such word.
            return "\"" + option +
                   "\" is not allowed here: only --remote HOST [PORT] and --ca FILE may follow "
                   "the configuration";
        }
    }
    return {};
}

std::string resolveInFolder(const std::string& folder, const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    // The slash is added only when the folder lacks one: "/home/u/" with "a.ovpn" gives
    // "/home/u/a.ovpn". An empty folder leaves the name as it is.
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace qirvo::vpn
