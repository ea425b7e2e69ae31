#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::vpn {

// What openvpn 2.6 takes from a configuration file, read the way it reads
// one, for the check "vpn.exe" makes before openvpn may run it with a
// capability. The reading accepts a strict subset of what openvpn reads;
// whatever lies outside it is a fault, and a fault refuses the whole text.
//
// Lines:
//   - a line ends at LF; CR, like space, tab, VT and FF, is a blank;
//   - openvpn reads a line in pieces of 255 bytes: a line longer than
//     kMaxConfigLineBytes (LF not counted) is a fault;
//   - a UTF-8 byte-order mark at the very start of line 1 is dropped;
//   - a NUL, any other control byte and any byte above 0x7E is a fault.
// Words:
//   - blanks separate words; a word that starts with '#' or ';' starts a
//     comment to the line's end (words before it stand);
//   - a word may start with a quote: "..." ends at the next unescaped '"',
//     '...' at the next '\'' (no escapes inside); "" is an empty word; the
//     byte after a closing quote starts the next word, blank or not;
//   - a quote inside a word that did not start with one is a plain byte;
//   - outside '...', a backslash takes the next byte as it is when that is
//     a backslash, '"', space or tab (at a word's start, a blank after a
//     backslash separates, as any blank does); before anything else, the
//     line's end included, it is a fault (openvpn drops such a line);
//   - a quote still open at the line's end is a fault;
//   - openvpn keeps at most 16 words of a line: more is a fault.
// Entries:
//   - a leading "--" is dropped from the first word;
//   - a line of one word "<TAG>" (quoted or not) opens an inline block that
//     ends at the first later line whose first non-blank bytes are
//     "</TAG>"; anything but blanks after them on that line is a fault, and
//     so is a line inside the block holding '<' or '>', and a block never
//     closed. The entry is the words {TAG} and the block's lines, each with
//     its LF.
struct ConfigEntry {
    int line = 0;                     // 1-based, where the entry starts
    std::vector<std::string> words;   // the directive (without "--") and its arguments
    std::optional<std::string> block; // an inline block's text; words is {TAG}
    bool operator==(const ConfigEntry&) const = default;
};

struct ConfigFault {
    int line = 0;
    std::string what;  // the bytes at fault, shortened, as the log may show them
    std::string why;
    bool operator==(const ConfigFault&) const = default;
};

struct ConfigReading {
    std::vector<ConfigEntry> entries;
    std::optional<ConfigFault> fault;  // set: the text is refused
    bool operator==(const ConfigReading&) const = default;
};

inline constexpr std::size_t kMaxConfigLineBytes = 254;
inline constexpr std::size_t kMaxConfigWords = 16;

// The reading the check goes by: one pass, byte by byte, in states.
ConfigReading readConfigText(std::string_view text);

// The same rules, written apart (line by line, word by word): the check
// holds both readings against each other, and a text they read differently
// is refused.
ConfigReading readConfigTextAgain(std::string_view text);

// The entries as a text openvpn reads back into exactly these entries:
// every word in double quotes with '\\' and '"' escaped, blocks between
// their tags. This, not the file, is what openvpn is given.
std::string writeConfigText(const std::vector<ConfigEntry>& entries);

}  // namespace qirvo::vpn
