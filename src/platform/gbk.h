#pragma once

#include <optional>
#include <string>

namespace qirvo::platform {

// Every text the client keeps, stores or sends is GBK bytes in a std::string;
// only the widgets see UTF-8/UTF-16. These convert at that boundary.

// GBK bytes to UTF-8. Bytes that are not valid GBK come out as U+FFFD, so a
// damaged list or file still shows something readable.
std::string gbkToUtf8(const std::string& gbk);

// UTF-8 to GBK. Returns nothing when a character has no GBK form: such a
// text cannot be stored or sent without changing it.
std::optional<std::string> utf8ToGbk(const std::string& utf8);

}  // namespace qirvo::platform
