/*
 * Reads a configuration text into entries as openvpn would, stopping at the first fault but
 * keeping the entries read before it. readConfigText drops a leading byte-order mark, cuts the
 * text at LF and runs lineFault on each line. It then either adds the line to an open inline block
 * until the closing tag, or splits it into words with readWords, drops one leading "--", and opens
 * a block when the only word is "<TAG>". writeConfigText writes entries back with every word
 * quoted, for the check to read again.
 */
#include "config_reading.h"

namespace qirvo::vpn {

namespace {

// Dropped only at the very start; anywhere else these bytes are above 0x7E, and lineFault refuses
// them.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// What may follow a backslash outside '...'.
bool isEscapable(char c) { return c == '\\' || c == '"' || c == ' ' || c == '\t'; }

// Keeps at most 20 bytes, writes each non-printable one as \xHH, and adds "..." when bytes were
// cut: a tab shows as \x09.
std::string shortened(std::string_view bytes) {
    std::string shown;
    for (char c : bytes.substr(0, 20)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            shown += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        }
    }
    if (bytes.size() > 20) shown += "...";
    return shown;
}

// The checks every line passes before its words are read: its length and
// its bytes. Nothing when it passes.
std::optional<ConfigFault> lineFault(int number, std::string_view line) {
    if (line.size() > kMaxConfigLineBytes)
        return ConfigFault{number, shortened(line), "is a line longer than openvpn reads in one piece"};
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        // NUL is tested first so it gets its own reason; tab, CR, VT and FF lie below 0x20 yet
        // pass as blanks.
        if (byte == 0) return ConfigFault{number, "NUL", "is a byte openvpn reads as the end of the line"};
        if (!isBlank(c) && (byte < 0x20 || byte > 0x7E))
            return ConfigFault{number, shortened(line), "holds a byte that is no printable ASCII"};
    }
    return std::nullopt;
}

// The words of one line, read byte by byte in states, or why they cannot be.
enum class State { Between, Bare, Double, Single };

// Appends the line's words and returns nothing, or returns why the line is a fault. The loop runs
// one step past the last byte, with end standing for the line's end, so a bare word there gets
// finished and an open quote or a trailing backslash is caught.
std::optional<std::string> readWords(std::string_view line, std::vector<std::string>& words) {
    State state = State::Between;
    bool escaped = false;
    std::string word;
    const auto finish = [&] {
        words.push_back(std::move(word));
        word.clear();
        state = State::Between;
    };
    for (std::size_t at = 0; at <= line.size(); ++at) {
        const bool end = at == line.size();
        const char c = end ? '\0' : line[at];
        // An escaped byte is always kept as it is. At a word's start an escaped blank is dropped
        // as a separator, while an escaped backslash or quote starts a bare word. Single never
        // sets escaped, so inside '...' a backslash is plain.
        if (escaped) {
            escaped = false;
            if (end || !isEscapable(c)) return "has a backslash before a byte openvpn does not take so";
            if (state == State::Between) {
                if (isBlank(c)) continue;
                state = State::Bare;
            }
            word += c;
            continue;
        }
        switch (state) {
            case State::Between:
                if (end || isBlank(c)) break;
                // '#' and ';' start a comment only where a word would start; inside a bare word
                // they are plain bytes, and words already read stand.
                if (c == '#' || c == ';') return std::nullopt;
                if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    state = State::Double;
                } else if (c == '\'') {
                    state = State::Single;
                } else {
                    word += c;
                    state = State::Bare;
                }
                break;
            case State::Bare:
                if (end || isBlank(c)) {
                    finish();
                } else if (c == '\\') {
                    escaped = true;
                } else {
                    word += c;
                }
                break;
            case State::Double:
                if (end) return "has a quote that is never closed";
                if (c == '\\') {
                    escaped = true;
                } else if (c == '"') {
                    // A closing quote ends the word at once, so "a"b reads as the two words a and
                    // b, and "" gives an empty word.
                    finish();
                } else {
                    word += c;
                }
                break;
            case State::Single:
                if (end) return "has a quote that is never closed";
                if (c == '\'') {
                    finish();
                } else {
                    word += c;
                }
                break;
        }
        // Tested after every byte, so the fault comes as soon as a 17th word is finished.
        if (words.size() > kMaxConfigWords) return "has more words than openvpn keeps of a line";
    }
    return std::nullopt;
}

// The tag of an entry that opens an inline block, if it is one.
std::optional<std::string> blockTag(const std::vector<std::string>& words) {
    if (words.size() != 1) return std::nullopt;
    const std::string& word = words[0];
    if (word.size() < 2 || word.front() != '<' || word.back() != '>') return std::nullopt;
    return word.substr(1, word.size() - 2);
}

// Escapes only backslash and double quote, the two bytes readWords does not take plain inside
// "...": the word a"b is written as "a\"b".
std::string quoted(const std::string& word) {
    std::string text = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    return text + "\"";
}

}  // namespace

ConfigReading readConfigText(std::string_view text) {
    ConfigReading reading;
    // Returns a copy of the reading so far with the fault set, so the entries before the faulty
    // line stay for the caller.
    const auto fail = [&](ConfigFault fault) {
        reading.fault = std::move(fault);
        return reading;
    };
    std::optional<ConfigEntry> block;  // an inline block being read
    std::string closing;
    int number = 0;
    std::size_t start = 0;
    if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) start = kByteOrderMark.size();
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        const std::string_view line =
            text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        // A last line without LF is still read, and a final LF adds no empty line because the loop
        // stops once start reaches the end.
        start = lf == std::string_view::npos ? text.size() : lf + 1;
        ++number;
        if (auto fault = lineFault(number, line)) return fail(std::move(*fault));

        if (block) {
            std::size_t first = 0;
            while (first < line.size() && isBlank(line[first])) ++first;
            // The closing tag may come after leading blanks, and only blanks may follow it on that
            // line.
            if (line.substr(first, closing.size()) == closing) {
                for (char c : line.substr(first + closing.size())) {
                    if (!isBlank(c))
                        return fail({number, closing, "is followed by more text on its line"});
                }
                reading.entries.push_back(std::move(*block));
                block.reset();
                continue;
            }
            if (line.find_first_of("<>") != std::string_view::npos)
                return fail({number, shortened(line.substr(first)),
                             "is a line inside <" + block->words[0] + "> that holds '<' or '>'"});
            *block->block += line;
            *block->block += '\n';
            continue;
        }

        std::vector<std::string> words;
        if (auto why = readWords(line, words)) return fail({number, shortened(line), *why});
        if (words.empty()) continue;
        // Dropped before the block test, so --<ca> opens a <ca> block too.
        if (words[0].substr(0, 2) == "--") words[0].erase(0, 2);
        if (auto tag = blockTag(words)) {
            closing = "</" + *tag + ">";
            // The entry takes the opening tag's line, and block starts as an empty string rather
            // than nothing, so an empty block is still a block.
            block = ConfigEntry{number, {*tag}, std::string()};
            continue;
        }
        reading.entries.push_back({number, std::move(words), std::nullopt});
    }
    if (block)
        return fail({block->line, "<" + block->words[0] + ">", "is an inline block that is never closed"});
    return reading;
}

std::string writeConfigText(const std::vector<ConfigEntry>& entries) {
    std::string text;
    for (const ConfigEntry& entry : entries) {
        if (entry.block) {
            // The opening tag is quoted, which reads back as one word; the closing tag stays bare
            // after the block text, whose lines already end in LF.
            text += quoted("<" + entry.words[0] + ">") + "\n" + *entry.block + "</" +
                    entry.words[0] + ">\n";
            continue;
        }
        for (std::size_t i = 0; i < entry.words.size(); ++i) {
            if (i > 0) text += ' ';
            // openvpn drops one leading "--" from the directive again.
            const bool dashed = i == 0 && entry.words[0].substr(0, 2) == "--";
            text += quoted(dashed ? "--" + entry.words[0] : entry.words[i]);
        }
        text += '\n';
    }
    return text;
}

}  // namespace qirvo::vpn
