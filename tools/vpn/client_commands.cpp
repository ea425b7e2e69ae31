/*
 * Splits a client message into lines at LF, drops one trailing CR, skips empty lines, and turns
 * each remaining line into a command, in order.
 */
#include "client_commands.h"

namespace qirvo::vpn {

std::vector<ClientCommand> readClientCommands(std::string_view message) {
    std::vector<ClientCommand> commands;
    while (!message.empty()) {
        const std::size_t end = message.find('\n');
        std::string_view line = message.substr(0, end);
        message = end == std::string_view::npos ? std::string_view() : message.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (line == "traffic") {
            commands.push_back({ClientCommand::Kind::Traffic, {}});
        } else if (line.substr(0, 5) == "game " && line.size() > 5) {
            commands.push_back({ClientCommand::Kind::Game, std::string(line.substr(5))});
        } else {
            commands.push_back({ClientCommand::Kind::Unknown, std::string(line)});
        }
    }
    return commands;
}

}  // namespace qirvo::vpn
