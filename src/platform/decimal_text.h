#pragma once

#include <optional>
#include <string_view>

namespace qirvo::platform {

// A decimal int written as the client writes one: an optional "-" and
// digits, nothing else (no "+", no blanks, no other bytes). Nothing when
// the text is not such a number or does not fit an int.
std::optional<int> parseDecimalInt(std::string_view text);

}  // namespace qirvo::platform
