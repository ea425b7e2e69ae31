/*
 * Parses a whole string as a base-10 int with std::from_chars.
 */
#include "platform/decimal_text.h"

#include <charconv>
#include <system_error>

namespace qirvo::platform {

std::optional<int> parseDecimalInt(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int value = 0;
    const char* const end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    // A value out of range, such as "99999999999", fails, as does any trailing byte.
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

}  // namespace qirvo::platform
