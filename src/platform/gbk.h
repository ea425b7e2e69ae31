#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::platform {

// Every text the client keeps, stores or sends is GBK bytes in a std::string;
// only the widgets see UTF-8/UTF-16. These convert at that boundary.

// GBK bytes to UTF-8. Bytes that are not valid GBK come out as U+FFFD, so a
// damaged list or file still shows something readable.
std::string gbkToUtf8(const std::string& gbk);

// UTF-8 to GBK. Returns nothing when a character has no GBK form: such a
// text cannot be stored or sent without changing it.
std::optional<std::string> utf8ToGbk(const std::string& utf8);

// The program's own fixed texts (captions, messages, test data) in GBK.
// Every such text has a GBK form; one without is a programming error, and
// the program ends at once rather than store or send a changed text.
std::string gbkText(std::string_view utf8);

// The longest start of a GBK text that is at most maxBytes long and does not
// end inside a two-byte character (a lead byte 0x81-0xFE and the byte after).
std::string_view gbkPrefix(std::string_view gbk, std::size_t maxBytes);

// True when needle occurs in text starting at a character boundary, ASCII
// letters compared without regard to case. Never matches across the two
// bytes of one character, whose second byte may look like a letter.
bool gbkContainsText(std::string_view text, std::string_view needle);

// The text without leading and trailing blanks and control characters
// (bytes up to 0x20). Two-byte characters never hold such a byte.
std::string_view trimGbk(std::string_view gbk);

}  // namespace qirvo::platform
