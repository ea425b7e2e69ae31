/*
 * Parses ini text once into an index of lines, sections and keys, held as byte offsets into the
 * kept text, and answers lookups and edits from that index. The constructor splits the lines and
 * records name and value ranges for each. It keeps only the first section of each folded name, and
 * the first key of each folded name within it. findSection and findKey search linearly for folded,
 * trimmed names. withValue checks that the new names and value will read back unchanged, then
 * splices them into a copy of the text at offsets taken from the index.
 */
#include "platform/ini_text.h"

#include <charconv>
#include <cstdint>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "platform/decimal_text.h"

namespace qirvo::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool isLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

// Trail bytes are 0x40-0xFE except 0x7F. A lead byte followed by any other byte is counted alone.
bool isTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

// Bytes taken by the character at text[i]: two for a GBK double-byte
// character, one otherwise (ASCII, or a damaged lead byte).
std::size_t charLength(std::string_view text, std::size_t i) {
    if (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
        isTrailByte(static_cast<unsigned char>(text[i + 1]))) {
        return 2;
    }
    return 1;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

std::string fold(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size();) {
        const std::size_t length = charLength(out, i);
        // Only single-byte characters fold, so a trail byte in 'A'-'Z' stays as it is.
        if (length == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 32);
        i += length;
    }
    return out;
}

// Position of the first single-byte occurrence of c in [from, to), or to.
std::size_t findChar(std::string_view text, std::size_t from, std::size_t to, char c) {
    for (std::size_t i = from; i < to;) {
        if (text[i] == c) return i;
        // Measures characters within the text cut at to, so a lead byte just before to counts
        // alone and the scan never steps past to.
        i += charLength(text.substr(0, to), i);
    }
    return to;
}

// True when the last byte is a GBK lead byte without its trail byte: the
// closing "]" written after it would be read as that trail byte.
bool endsInLeadByte(std::string_view s) {
    std::size_t i = 0;
    std::size_t last = 0;
    while (i < s.size()) {
        last = charLength(s, i);
        i += last;
    }
    // Only a lone last byte in 0x81-0xFE fails. Example: "ab" then 0x81 fails, while "ab" then
    // 0x81 0x40 ends in a whole character and passes.
    return last == 1 && isLeadByte(static_cast<unsigned char>(s.back()));
}

bool hasBlankEdge(std::string_view s) {
    return !s.empty() && (isBlank(s.front()) || isBlank(s.back()));
}

// Bytes of the line end at text[i]: CR LF, a lone CR or a lone LF.
std::size_t lineEndLength(std::string_view text, std::size_t i) {
    return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
}

bool hasLineEnd(std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

}  // namespace

bool sameIniName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && fold(a) == fold(b);
}

std::optional<int> parseIniInt(std::string_view text) {
    text = trim(text);
    // Requiring size > 2 sends a bare "0x" to the decimal parser rather than reading it as hex.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string_view digits = text.substr(2);
        std::uint32_t pattern = 0;
        const char* const end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, pattern, 16);
        // The eight-digit limit applies to the text, so "0x000000001" is refused even though its
        // value fits. A byte that from_chars does not take, such as a sign, leaves stop short of
        // end.
        if (digits.size() > 8 || error != std::errc() || stop != end) return std::nullopt;
        // Reinterprets the 32-bit pattern as signed: 0xFFFFFFFF becomes -1 and 0x80000000 becomes
        // the lowest int.
        return static_cast<int>(static_cast<std::int32_t>(pattern));
    }
    // Strips one "+" unless a "-" follows it, so "+-5" is never turned into "-5".
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    return parseDecimalInt(text);
}

IniText::IniText(std::string text) : text_(std::move(text)) {
    const std::string_view all(text_);
    std::unordered_map<std::string, std::size_t> sectionByName;
    std::unordered_set<std::string> keysSeen;
    // Index in sections_ of the section the current line is in; none before
    // the first header, in an ignored duplicate and in an unnamed section.
    constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);
    // Reset at every header, so keys after an empty or duplicate header are skipped.
    std::size_t current = kNoSection;

    for (std::size_t pos = 0; pos < all.size();) {
        Line line;
        line.begin = pos;
        const std::size_t eol = all.find_first_of("\r\n", pos);
        line.contentEnd = eol == std::string_view::npos ? all.size() : eol;
        // Example: "a\r\nb" gives a first line with contentEnd 1 and end 3, then a line from 3 to
        // 4 that has no line end, so its end equals its contentEnd.
        line.end = eol == std::string_view::npos ? all.size() : eol + lineEndLength(all, eol);
        pos = line.end;

        std::size_t first = line.begin;
        while (first < line.contentEnd && isBlank(all[first])) ++first;
        const std::size_t index = lines_.size();
        // Every line gets an entry, blank, comment or skipped lines included, so indexes in lines_
        // follow the file and withValue can splice after any line.
        lines_.push_back(line);
        Line& stored = lines_.back();
        if (first == line.contentEnd || all[first] == ';') continue;

        if (all[first] == '[') {
            std::size_t nameBegin = first + 1;
            // "]" is searched for by character because 0x5D can be a GBK trail byte. Without a "]"
            // the name runs to the end of the line, and text after the "]" is ignored.
            std::size_t nameEnd = findChar(all, nameBegin, line.contentEnd, ']');
            while (nameBegin < nameEnd && isBlank(all[nameBegin])) ++nameBegin;
            while (nameEnd > nameBegin && isBlank(all[nameEnd - 1])) --nameEnd;
            stored.nameBegin = nameBegin;
            stored.nameEnd = nameEnd;
            current = kNoSection;
            if (nameBegin == nameEnd) continue;
            std::string folded = fold(all.substr(nameBegin, nameEnd - nameBegin));
            // A later header with an equal folded name leaves current at kNoSection, so its keys
            // are dropped rather than merged into the first section.
            if (sectionByName.count(folded) != 0) continue;
            sectionByName.emplace(folded, sections_.size());
            current = sections_.size();
            // lastKey starts at the header, so a key added to an empty section goes right after
            // the header.
            sections_.push_back(Section{index, index, std::move(folded), {}});
            keysSeen.clear();
            continue;
        }

        if (current == kNoSection) continue;
        const std::size_t equals = all.find('=', first);
        // A plain byte search is enough here, because "=" (0x3D) is below 0x40 and never a trail
        // byte. A match beyond contentEnd lies on a later line and is rejected.
        if (equals == std::string_view::npos || equals >= line.contentEnd) continue;
        std::size_t nameEnd = equals;
        while (nameEnd > first && isBlank(all[nameEnd - 1])) --nameEnd;
        if (nameEnd == first) continue;
        std::size_t valueBegin = equals + 1;
        std::size_t valueEnd = line.contentEnd;
        while (valueBegin < valueEnd && isBlank(all[valueBegin])) ++valueBegin;
        while (valueEnd > valueBegin && isBlank(all[valueEnd - 1])) --valueEnd;
        stored.nameBegin = first;
        stored.nameEnd = nameEnd;
        stored.valueBegin = valueBegin;
        stored.valueEnd = valueEnd;

        Section& section = sections_[current];
        // lastKey moves on a duplicate key too, so new keys go after the last key line of any
        // name.
        section.lastKey = index;
        std::string folded = fold(all.substr(first, nameEnd - first));
        // A duplicate still has its ranges stored but is not listed, so lookups return the first
        // one's value.
        if (!keysSeen.insert(folded).second) continue;
        section.keys.push_back(Key{index, std::move(folded)});
    }
}

std::string_view IniText::name(const Line& line) const {
    return std::string_view(text_).substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

const IniText::Section* IniText::findSection(std::string_view name) const {
    const std::string folded = fold(trim(name));
    for (const Section& section : sections_) {
        if (section.folded == folded) return &section;
    }
    return nullptr;
}

const IniText::Key* IniText::findKey(const Section& section, std::string_view name) {
    const std::string folded = fold(trim(name));
    for (const Key& key : section.keys) {
        if (key.folded == folded) return &key;
    }
    return nullptr;
}

std::vector<std::string> IniText::sectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& section : sections_) names.emplace_back(name(lines_[section.header]));
    return names;
}

std::vector<std::string> IniText::keyNames(std::string_view section) const {
    std::vector<std::string> names;
    if (const Section* found = findSection(section)) {
        names.reserve(found->keys.size());
        for (const Key& key : found->keys) names.emplace_back(name(lines_[key.line]));
    }
    return names;
}

std::optional<std::string> IniText::value(std::string_view section, std::string_view key) const {
    const Section* foundSection = findSection(section);
    if (foundSection == nullptr) return std::nullopt;
    const Key* foundKey = findKey(*foundSection, key);
    if (foundKey == nullptr) return std::nullopt;
    const Line& line = lines_[foundKey->line];
    return text_.substr(line.valueBegin, line.valueEnd - line.valueBegin);
}

std::optional<std::string> IniText::withValue(std::string_view section, std::string_view key,
                                              std::string_view value) const {
    if (section.empty() || hasBlankEdge(section) || hasLineEnd(section) ||
        findChar(section, 0, section.size(), ']') != section.size() || endsInLeadByte(section)) {
        return std::nullopt;
    }
    if (key.empty() || hasBlankEdge(key) || hasLineEnd(key) ||
        key.find('=') != std::string_view::npos || key.front() == ';' || key.front() == '[') {
        return std::nullopt;
    }
    if (hasBlankEdge(value) || hasLineEnd(value)) return std::nullopt;

    // The line end of new lines follows the file's first one.
    const std::size_t firstEol = text_.find_first_of("\r\n");
    // Example: a file starting "[s]\r\n" gets CR LF on every line added, while an empty file or
    // one without a line end gets LF.
    const std::string eol = firstEol == std::string::npos
                                ? std::string("\n")
                                : text_.substr(firstEol, lineEndLength(text_, firstEol));
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    const Section* foundSection = findSection(section);
    if (foundSection == nullptr) {
        std::string out = text_;
        // Adds a line end first when the last line lacks one, so the new header starts on its own
        // line.
        if (!out.empty() && out.back() != '\n' && out.back() != '\r') out += eol;
        out += "[" + std::string(section) + "]" + eol + keyLine + eol;
        return out;
    }
    if (const Key* foundKey = findKey(*foundSection, key)) {
        const Line& line = lines_[foundKey->line];
        std::string out = text_;
        // Only the value bytes change; the name, the blanks around the value and the line end stay
        // as they are.
        out.replace(line.valueBegin, line.valueEnd - line.valueBegin, value);
        return out;
    }
    // The new key goes right after the line end of the last key line, or of the header, ahead of
    // any blank or comment lines that follow it.
    const Line& after = lines_[foundSection->lastKey];
    std::string out = text_.substr(0, after.end);
    if (after.end == after.contentEnd) out += eol;  // the file's last line had no line end
    out += keyLine + eol;
    out += text_.substr(after.end);
    return out;
}

}  // namespace qirvo::platform
