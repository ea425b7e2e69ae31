/*
 * Reads and writes the Exec lines of desktop entries. splitExecArguments() splits a line into
 * arguments and understands double quotes with backslash escapes, single quotes taken as they
 * stand, and a backslash outside quotes. quoteExecArguments() writes arguments in a form the
 * splitter reads back, and expandFieldCodes() replaces the % codes for a start without files.
 */
#include "games/exec_line.h"

namespace qirvo::games {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Any of these characters makes quoteExecArguments() put the argument in double quotes.
bool isReserved(char c) {
    return std::string_view(" \t\n\r\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// Inside double quotes, a backslash escapes only these four characters.
bool isEscapedInQuotes(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The expansion of one field code standing inside an argument; nothing for
// a code the specification does not list.
std::optional<std::string> codeInside(char code, const FieldValues& values) {
    switch (code) {
        case '%':
            return std::string("%");
        case 'c':
            return values.name;
        case 'k':
            return values.file;
        case 'f':
        case 'F':
        case 'u':
        case 'U':
        case 'i':
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            return std::string();
        default:
            return std::nullopt;
    }
}

}  // namespace

std::optional<std::vector<std::string>> splitExecArguments(std::string_view line) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // A run of blanks ends an argument without adding empty ones, while "" still adds an empty
        // argument because inArgument is already set.
        if (isBlank(c)) {
            if (inArgument) arguments.push_back(std::move(current));
            current.clear();
            inArgument = false;
            continue;
        }
        inArgument = true;
        // Quoted and unquoted parts join into one argument: a"b c"d gives "ab cd".
        if (c == '"') {
            for (++i;; ++i) {
                if (i >= line.size()) return std::nullopt;
                if (line[i] == '"') break;
                // A backslash before any other character is kept: "a\n" inside quotes stays a,
                // backslash, n.
                if (line[i] == '\\' && i + 1 < line.size() && isEscapedInQuotes(line[i + 1])) ++i;
                current += line[i];
            }
        } else if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            // An unclosed single quote rejects the whole line; between single quotes nothing is
            // escaped.
            if (close == std::string_view::npos) return std::nullopt;
            current.append(line.substr(i + 1, close - i - 1));
            i = close;
        } else if (c == '\\') {
            // A backslash as the last character rejects the whole line.
            if (++i >= line.size()) return std::nullopt;
            current += line[i];
        } else {
            current += c;
        }
    }
    if (inArgument) arguments.push_back(std::move(current));
    return arguments;
}

std::string quoteExecArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& argument : arguments) {
        if (!line.empty()) line += ' ';
        // An empty argument is never plain, so it is written as "" and splitting gives it back.
        bool plain = !argument.empty();
        for (const char c : argument) plain = plain && !isReserved(c);
        if (plain) {
            line += argument;
            continue;
        }
        line += '"';
        for (const char c : argument) {
            if (isEscapedInQuotes(c)) line += '\\';
            line += c;
        }
        line += '"';
    }
    return line;
}

std::optional<std::vector<std::string>> expandFieldCodes(const std::vector<std::string>& arguments,
                                                         const FieldValues& values) {
    std::vector<std::string> expanded;
    for (const std::string& argument : arguments) {
        // A whole-argument %i gives "--icon" and the icon as two arguments, or none when there is
        // no icon; %k gives the file or nothing. %c and %% fall through, so they stay one argument
        // even when empty.
        if (argument.size() == 2 && argument[0] == '%') {
            switch (argument[1]) {
                case 'i':
                    if (!values.icon.empty()) {
                        expanded.emplace_back("--icon");
                        expanded.push_back(values.icon);
                    }
                    continue;
                case 'k':
                    if (!values.file.empty()) expanded.push_back(values.file);
                    continue;
                case 'c':
                case '%':
                    break;
                default:
                    // The other known codes standing alone are dropped; an unknown one rejects the
                    // line.
                    if (!codeInside(argument[1], values)) return std::nullopt;
                    continue;  // a code that gives nothing leaves no argument
            }
        }
        std::string text;
        // Codes inside an argument expand in place: "--name=%c" with the name "Dota" gives
        // "--name=Dota", and "x%fy" gives "xy".
        for (std::size_t i = 0; i < argument.size(); ++i) {
            if (argument[i] != '%') {
                text += argument[i];
                continue;
            }
            // A % as the last character of an argument rejects the line.
            if (i + 1 >= argument.size()) return std::nullopt;
            const auto code = codeInside(argument[++i], values);
            if (!code) return std::nullopt;
            text += *code;
        }
        expanded.push_back(std::move(text));
    }
    return expanded;
}

}  // namespace qirvo::games
