// The second reading of a configuration (config_reading.h): the same rules
// as readConfigText, written apart on purpose, by cutting slices off each
// line rather than walking it in states, so that a slip in one is not a
// slip in both.
#include <algorithm>

#include "config_reading.h"

namespace qirvo::vpn {

namespace {

// The blanks are used both for trimming and as the bytes that end a bare word. CR is among them,
// so a CR left by a CR LF line end ends a word rather than joining it.
constexpr std::string_view kBlanks = " \t\r\v\f";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Returns an empty view when the text is all blanks, which ends splitWords at its text.empty()
// test.
std::string_view withoutLeadingBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A byte that may stand in a configuration line: printable ASCII or a blank.
bool plainByte(char c) {
    // Accepts bytes 0x20 to 0x7E plus tab, CR, VT and FF. NUL, the other control bytes and every
    // byte above 0x7E fail.
    return kBlanks.find(c) != std::string_view::npos || (c >= ' ' && c <= '~');
}

// Carries a reason out of the helpers: each one sets why before returning false, and
// readConfigTextAgain hands it on as the refusal's reason.
struct Failure {
    std::string why;
};

// The escaped byte at text[1], text[0] being a backslash; fails when
// openvpn would not take it.
char escapedByte(std::string_view text, Failure& failure) {
    // Only backslash, double quote, space and tab may follow a backslash, and a backslash at the
    // end of the text fails too. The return value 0 can mark failure because NUL is never an
    // accepted byte.
    if (text.size() < 2 || std::string_view("\\\" \t").find(text[1]) == std::string_view::npos) {
        failure.why = "has a backslash before a byte openvpn does not take so";
        return 0;
    }
    return text[1];
}

// Takes a word that starts at text[0] (no blank, no quote, no comment)
// off text; stops at the first unescaped blank.
bool takeBareWord(std::string_view& text, std::string& word, Failure& failure) {
    for (;;) {
        // Quotes, '#' and ';' are not stops, so inside a bare word they are ordinary bytes: a#b
        // stays the single word a#b.
        const std::size_t stop = text.find_first_of(" \t\r\v\f\\");
        word.append(text.substr(0, stop));
        if (stop == std::string_view::npos) {
            text = {};
            return true;
        }
        text.remove_prefix(stop);
        // A blank stop ends the word and is left in text for splitWords to skip.
        if (text[0] != '\\') return true;
        const char taken = escapedByte(text, failure);
        if (taken == 0) return false;
        word += taken;
        text.remove_prefix(2);
    }
}

// Takes a "..." word off text, text[0] being its opening quote.
bool takeDoubleQuoted(std::string_view& text, std::string& word, Failure& failure) {
    // The opening quote is dropped so that the search below does not stop on it.
    text.remove_prefix(1);
    for (;;) {
        const std::size_t stop = text.find_first_of("\"\\");
        if (stop == std::string_view::npos) {
            failure.why = "has a quote that is never closed";
            return false;
        }
        word.append(text.substr(0, stop));
        text.remove_prefix(stop);
        // Whatever follows the closing quote is left alone, so "ab"cd gives the words ab and cd.
        if (text[0] == '"') {
            text.remove_prefix(1);
            return true;
        }
        const char taken = escapedByte(text, failure);
        if (taken == 0) return false;
        word += taken;
        text.remove_prefix(2);
    }
}

// Takes a '...' word off text, text[0] being its opening quote.
bool takeSingleQuoted(std::string_view& text, std::string& word, Failure& failure) {
    // Single quotes take everything up to the next single quote as it stands, backslashes
    // included: 'a\b' gives a\b.
    const std::size_t close = text.find('\'', 1);
    if (close == std::string_view::npos) {
        failure.why = "has a quote that is never closed";
        return false;
    }
    word.assign(text.substr(1, close - 1));
    text.remove_prefix(close + 1);
    return true;
}

// Appends the words of one line to words. Returns true at the end of the line or at a comment mark
// where a word would begin, and false with failure.why set otherwise.
bool splitWords(std::string_view text, std::vector<std::string>& words, Failure& failure) {
    for (;;) {
        // Blanks, and backslashes that escape a blank where no word has
        // begun, separate words.
        for (;;) {
            text = withoutLeadingBlanks(text);
            // A backslash-escaped space or tab before any word begins only separates words and
            // adds nothing to them.
            if (startsWith(text, "\\ ") || startsWith(text, "\\\t")) {
                text.remove_prefix(2);
                continue;
            }
            break;
        }
        // '#' and ';' start a comment only where a word would begin; inside a bare word they were
        // already kept.
        if (text.empty() || text[0] == '#' || text[0] == ';') return true;
        std::string word;
        bool taken = false;
        if (text[0] == '"') {
            taken = takeDoubleQuoted(text, word, failure);
        } else if (text[0] == '\'') {
            taken = takeSingleQuoted(text, word, failure);
        } else if (text[0] == '\\') {
            // An escaped quote or backslash begins a plain word.
            const char first = escapedByte(text, failure);
            // Only a backslash or a double quote can arrive here, because the loop above has
            // already eaten escaped blanks. \"x gives the word "x.
            if (first == 0) return false;
            word += first;
            text.remove_prefix(2);
            taken = takeBareWord(text, word, failure);
        } else {
            taken = takeBareWord(text, word, failure);
        }
        if (!taken) return false;
        words.push_back(std::move(word));
        // The check comes after the push, so a line may hold exactly kMaxConfigWords words and
        // only one more refuses it.
        if (words.size() > kMaxConfigWords) {
            failure.why = "has more words than openvpn keeps of a line";
            return false;
        }
    }
}

}  // namespace

// Reads the text into entries and stops at the first fault. refuse records the fault and returns a
// copy of the reading, entries gathered so far included.
ConfigReading readConfigTextAgain(std::string_view text) {
    ConfigReading reading;
    const auto refuse = [&](int line, std::string what, std::string why) {
        reading.fault = ConfigFault{line, std::move(what), std::move(why)};
        return reading;
    };
    // A UTF-8 byte order mark is dropped only at the very start; anywhere else its bytes fail
    // plainByte.
    const bool marked = startsWith(text, "\xEF\xBB\xBF");
    if (marked) text.remove_prefix(3);

    std::vector<std::string_view> lines;
    // Lines are split on LF only. A last line without LF is kept, and a final LF adds no empty
    // line: a\n gives one line, while a\n\nb gives three.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }

    for (std::size_t index = 0; index < lines.size(); ++index) {
        const std::string_view line = lines[index];
        const int number = static_cast<int>(index) + 1;
        // A NUL gets its own reason, checked before plainByte, which would also refuse it but with
        // the general reason.
        if (line.size() > kMaxConfigLineBytes)
            return refuse(number, std::string(line.substr(0, 20)),
                          "is a line longer than openvpn reads in one piece");
        if (line.find('\0') != std::string_view::npos)
            return refuse(number, "NUL", "is a byte openvpn reads as the end of the line");
        if (!std::all_of(line.begin(), line.end(), plainByte))
            return refuse(number, std::string(line.substr(0, 20)),
                          "holds a byte that is no printable ASCII");

        std::vector<std::string> words;
        Failure failure;
        if (!splitWords(line, words, failure))
            return refuse(number, std::string(line.substr(0, 20)), failure.why);
        if (words.empty()) continue;
        // The "--" is taken off the first word only, so --remote x and remote x read alike.
        if (startsWith(words[0], "--")) words[0] = words[0].substr(2);

        const std::string& head = words[0];
        const bool opensBlock =
            words.size() == 1 && head.size() >= 2 && head.front() == '<' && head.back() == '>';
        if (!opensBlock) {
            reading.entries.push_back({number, std::move(words), std::nullopt});
            continue;
        }
        // For <ca> the tag is ca and the closing tag is </ca>; <> gives an empty tag and </>.
        const std::string tag = head.substr(1, head.size() - 2);
        const std::string closing = "</" + tag + ">";
        std::string body;
        std::size_t inside = index + 1;
        for (; inside < lines.size(); ++inside) {
            const std::string_view content = lines[inside];
            const int at = static_cast<int>(inside) + 1;
            // Lines inside a block are not split into words, so quotes, '#' and backslashes stay
            // as written; only their length and bytes are checked.
            if (content.size() > kMaxConfigLineBytes || !std::all_of(content.begin(), content.end(), plainByte))
                return refuse(at, std::string(content.substr(0, 20)), "is not plain text inside a block");
            const std::string_view trimmed = withoutLeadingBlanks(content);
            if (startsWith(trimmed, closing)) {
                // The closing tag may be indented but may be followed only by blanks.
                if (!withoutLeadingBlanks(trimmed.substr(closing.size())).empty())
                    return refuse(at, closing, "is followed by more text on its line");
                break;
            }
            // This check runs after the closing test, so the closing line never trips it, while a
            // nested opening tag does.
            if (content.find('<') != std::string_view::npos || content.find('>') != std::string_view::npos)
                return refuse(at, std::string(trimmed.substr(0, 20)), "holds '<' or '>' inside a block");
            // Each body line keeps its indentation and gets an LF: lines a and b give the body
            // a\nb\n.
            body.append(content);
            body += '\n';
        }
        if (inside == lines.size())
            return refuse(number, head, "is an inline block that is never closed");
        reading.entries.push_back({number, {tag}, std::move(body)});
        // Moves to the closing line; the loop's ++index then steps past it.
        index = inside;
    }
    return reading;
}

}  // namespace qirvo::vpn
