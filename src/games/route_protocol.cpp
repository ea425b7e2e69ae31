/*
 * Builds and reads the two lines of the games socket: a request naming a cgroup path, and an
 * answer saying routed or not routed with a reason. The writers add the line end, and the readers
 * expect it already removed, so a line read back matches its writer's output less the final
 * newline.
 */
#include "games/route_protocol.h"

namespace qirvo::games {

namespace {

constexpr std::string_view kRoute = "route ";
constexpr std::string_view kRouted = "routed";
constexpr std::string_view kNotRouted = "not-routed";

bool hasLineBreaker(std::string_view text) {
    // The explicit length of 3 keeps the NUL in the set; a plain literal would stop the view
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

std::string refusedReason(std::string_view why) {
    return std::string(kRefusedPrefix) + std::string(why);
}

std::string routeRequestLine(std::string_view cgroupPath) {
    return std::string(kRoute) + std::string(cgroupPath) + "\n";
}

std::optional<std::string> readRouteRequest(std::string_view line) {
    // Only the exact word with its single blank counts; the rest of the line, blanks included, is
    // the path.
    if (!line.starts_with(kRoute)) return std::nullopt;
    const std::string_view path = line.substr(kRoute.size());
    if (path.empty() || hasLineBreaker(path)) return std::nullopt;
    return std::string(path);
}

std::string routeAnswerLine(const RouteAnswer& answer) {
    if (answer.routed) return std::string(kRouted) + "\n";
    std::string reason = answer.reason;
    for (char& c : reason) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    // The room is the limit less the word, its blank and the newline: 1024 - 10 - 2 = 1012 bytes
    // of reason.
    const std::size_t room = kMaxAnswerLineBytes - kNotRouted.size() - 2;
    if (reason.size() > room) {
        std::size_t cut = room;
        // Not inside a UTF-8 character: back to the first byte of one.
        while (cut > 0 && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) --cut;
        reason.resize(cut);
    }
    return std::string(kNotRouted) + " " + reason + "\n";
}

std::optional<RouteAnswer> readRouteAnswer(std::string_view line) {
    if (hasLineBreaker(line)) return std::nullopt;
    if (line == kRouted) return RouteAnswer{true, {}};
    if (line == kNotRouted) return RouteAnswer{false, {}};
    // The bare word was taken above, so here the line is longer and the index is in range;
    // "not-routedX" is refused.
    if (line.starts_with(kNotRouted) && line[kNotRouted.size()] == ' ')
        return RouteAnswer{false, std::string(line.substr(kNotRouted.size() + 1))};
    return std::nullopt;
}

}  // namespace qirvo::games
