/*
 * Splits a command line in one left-to-right pass: the program name by its own rules, then each
 * further word, where a run of backslashes is counted and judged only by the character after it.
 */
#include "platform/command_line_split.h"

namespace qirvo::platform {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitWindowsCommandLine(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    const size_t n = line.size();

    // The program name.
    std::string first;
    if (i < n && line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') first += line[i++];
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && !isBlank(line[i])) first += line[i++];
    }
    // Pushed even when empty, so the result holds at least one word, also for an empty line.
    words.push_back(first);

    for (;;) {
        while (i < n && isBlank(line[i])) ++i;
        if (i >= n) break;
        std::string word;
        bool quoted = false;
        while (i < n) {
            size_t backslashes = 0;
            while (i < n && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            if (i < n && line[i] == '"') {
                // Three backslashes and a quote give one backslash and a literal quote; two and a
                // quote give one backslash and toggle quoting.
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                    ++i;
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    word += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            word.append(backslashes, '\\');
            // A blank ends the word only outside quotes, so an unclosed quote runs to the end of
            // the line.
            if (i >= n || (!quoted && isBlank(line[i]))) break;
            word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

}  // namespace qirvo::platform
