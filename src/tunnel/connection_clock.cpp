/*
 * Writes the local start time of a connection in one shared format, reads it back, and turns the
 * time since that start into the clock text.
 */
#include "tunnel/connection_clock.h"

#include <cstdio>

namespace qirvo::tunnel {

namespace {

constexpr const char* kFormat = "%Y-%m-%d %H:%M:%S";

}  // namespace

std::string FormatConnectStart(std::time_t when) {
    std::tm local{};
    if (localtime_r(&when, &local) == nullptr) return {};
    char text[32];
    // The 19-character result fits in 32 bytes; on overflow strftime would return 0, giving an
    // empty text.
    const size_t length = std::strftime(text, sizeof text, kFormat, &local);
    return std::string(text, length);
}

std::optional<std::time_t> ParseConnectStart(std::string_view text) {
    // strptime needs a zero-terminated string, which a view does not promise.
    const std::string copy(text);
    std::tm local{};
    const char* end = strptime(copy.c_str(), kFormat, &local);
    if (end == nullptr || *end != '\0') return std::nullopt;
    local.tm_isdst = -1;  // the zone's rule for that date decides
    const std::time_t when = std::mktime(&local);
    if (when == static_cast<std::time_t>(-1)) return std::nullopt;
    return when;
}

std::string FormatElapsed(long long seconds) {
    if (seconds < 0) seconds = 0;
    char text[32];
    // For example, 90061 seconds give 25, 1501 % 60 = 1 and 1, so the text is "25:01:01".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::optional<std::string> ConnectionClockText(std::string_view startText, std::time_t now) {
    const std::optional<std::time_t> start = ParseConnectStart(startText);
    if (!start) return std::nullopt;
    return FormatElapsed(static_cast<long long>(now) - static_cast<long long>(*start));
}

}  // namespace qirvo::tunnel
