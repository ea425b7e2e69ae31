#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qirvo::platform {

// The text of an ini ("private profile") file, GBK bytes, as the client reads
// and writes it:
// - a line whose first non-blank character is "[" starts a section; its name
//   runs to the first "]" (or the end of the line), blanks around it removed;
//   a section with an empty name cannot be reached;
// - inside a section, a line with "=" is a key: its name before the first
//   "=", its value after it, blanks around both removed; a line without "="
//   or with an empty name is not a key;
// - a line whose first non-blank character is ";" is a comment; lines before
//   the first section belong to no section;
// - lines end with LF, CR LF or a lone CR;
// - names are matched without regard to the case of ASCII letters (the bytes
//   of a double-byte GBK character are compared as they are); of two equal
//   sections the first one counts and the later one is ignored, and of two
//   equal keys in a section the first one counts. Names asked for are
//   matched with the blanks around them removed too.
// Any bytes at all are accepted: what is not one of the above is skipped.
class IniText {
public:
    explicit IniText(std::string text);

    const std::string& text() const { return text_; }

    // Names of the sections, in file order, each name once.
    std::vector<std::string> sectionNames() const;

    // Names of the keys of a section, in file order, each name once. Empty
    // when there is no such section.
    std::vector<std::string> keyNames(std::string_view section) const;

    // The value of a key, or nothing when the section or the key is missing.
    std::optional<std::string> value(std::string_view section, std::string_view key) const;

    // The whole text with the key set to value: the value of an existing key
    // is replaced in place, a new key goes after the last key of its section,
    // a new section goes at the end. Every other byte stays as it is.
    // Nothing when the names or the value cannot be stored so that they read
    // back the same (empty or blank-edged names, line ends, "]" in a section
    // name or a section name ending in half a GBK character, "=" in a key
    // name, a key name starting with ";" or "[", a value with blanks at its
    // edges).
    std::optional<std::string> withValue(std::string_view section, std::string_view key,
                                         std::string_view value) const;

private:
    struct Line {
        std::size_t begin = 0;       // first byte
        std::size_t contentEnd = 0;  // end of the text before the line end
        std::size_t end = 0;         // after the line end, if any
        std::size_t nameBegin = 0, nameEnd = 0;
        std::size_t valueBegin = 0, valueEnd = 0;
    };
    struct Key {
        std::size_t line;  // index in lines_
        std::string folded;
    };
    struct Section {
        std::size_t header;   // index in lines_
        std::size_t lastKey;  // index in lines_ of the last key line (header when none)
        std::string folded;
        std::vector<Key> keys;  // first of each name only
    };

    std::string_view name(const Line& line) const;
    const Section* findSection(std::string_view name) const;
    static const Key* findKey(const Section& section, std::string_view name);

    std::string text_;
    std::vector<Line> lines_;
    std::vector<Section> sections_;  // first of each name only
};

// Names compare equal when they differ only in the case of ASCII letters.
// GBK-aware: the trail byte of a double-byte character is never folded.
bool sameIniName(std::string_view a, std::string_view b);

// An integer as the profile functions read it: decimal digits with an
// optional sign, or "0x" / "0X" and hexadecimal digits, blanks around it
// allowed and nothing else. Decimal must fit an int; hexadecimal has at most
// eight digits and is a 32-bit pattern, so "0xFFFFFFFF" is -1. Nothing when
// the text is not such a number.
std::optional<int> parseIniInt(std::string_view text);

}  // namespace qirvo::platform
