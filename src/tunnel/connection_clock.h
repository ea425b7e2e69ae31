#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::tunnel {

// The start of a connection as the main window keeps it: local date and
// time, "YYYY-MM-DD hh:mm:ss".
std::string FormatConnectStart(std::time_t when);

// Reads such a text back; nothing when it is not one.
std::optional<std::time_t> ParseConnectStart(std::string_view text);

// An elapsed time as "hh:mm:ss" with the true number of hours (two digits
// at least: "25:00:00", "100:00:00"). A negative time (the clock was set
// back) shows as "00:00:00".
std::string FormatElapsed(long long seconds);

// What the connection clock shows at now for a start text; nothing when the
// text cannot be read.
std::optional<std::string> ConnectionClockText(std::string_view startText, std::time_t now);

}  // namespace qirvo::tunnel
