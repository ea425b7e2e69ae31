#pragma once

// The lines the client and its web panel helper ("qirvo-webpanel") exchange
// over the helper's standard input (client to helper) and a private copy of
// its standard output (helper to client). Both sides include this header.
//
// A message is one line: a word, the panel's number, a number and, for some
// words, a text, separated by single spaces and ended by "\n":
//
//   client to helper
//     navigate P 0 ADDRESS   load ADDRESS in panel P (made on first use)
//     script P ID SOURCE     run SOURCE in panel P's top-level document
//     ping 0 N               answered by "pong 0 N" from the helper's event loop
//   helper to client
//     window P ID            panel P is the native window ID (X11 window id)
//     loaded P OK            panel P finished a page (OK 1) or failed (OK 0)
//     newwindow P 0 ADDRESS  a page of panel P asked for a window of its own
//     result P ID TEXT       the value of script ID, as text
//     pong 0 N
//
// Panels are numbered from 1 (0 where no panel is meant). In the text a
// "%", a line end or any other byte below 0x20 or equal to 0x7F is written
// as "%" and two upper-case hex digits; every other byte stands as it is
// (UTF-8 passes through). A line longer than kMaxLine bytes, an unknown
// word, a missing or non-decimal number, a panel number above kMaxPanel, a
// text on a word that takes none, a bad escape or a raw control byte makes
// the whole line unreadable: decode() returns nothing and the reader drops
// the line.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::controls::panel_protocol {

inline constexpr std::size_t kMaxLine = 256 * 1024;
inline constexpr std::uint64_t kMaxPanel = 16;

enum class Word { Navigate, Script, Ping, Window, Loaded, NewWindow, Result, Pong };

struct Message {
    Word word = Word::Ping;
    std::uint64_t panel = 0;
    std::uint64_t number = 0;
    std::string text;

    bool operator==(const Message&) const = default;
};

namespace detail {

struct WordName {
    Word word;
    std::string_view name;
    bool takesText;
};

inline constexpr WordName kWords[] = {
    {Word::Navigate, "navigate", true}, {Word::Script, "script", true},
    {Word::Ping, "ping", false},        {Word::Window, "window", false},
    {Word::Loaded, "loaded", false},    {Word::NewWindow, "newwindow", true},
    {Word::Result, "result", true},     {Word::Pong, "pong", false},
};

inline bool escaped(unsigned char c) { return c == '%' || c < 0x20 || c == 0x7F; }

inline int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline std::optional<std::uint64_t> decimal(std::string_view field) {
    std::uint64_t value = 0;
    if (field.empty() || field.size() > 20) return std::nullopt;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
    return value;
}

}  // namespace detail

// The line for a message, "\n" included.
inline std::string encode(const Message& message) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    bool takesText = false;
    for (const auto& word : detail::kWords) {
        if (word.word == message.word) {
            line = word.name;
            takesText = word.takesText;
        }
    }
    line += ' ';
    line += std::to_string(message.panel);
    line += ' ';
    line += std::to_string(message.number);
    if (takesText) {
        line += ' ';
        for (const char c : message.text) {
            const auto byte = static_cast<unsigned char>(c);
            if (detail::escaped(byte)) {
                line += '%';
                line += kHex[byte >> 4];
                line += kHex[byte & 0xF];
            } else {
                line += c;
            }
        }
    }
    line += '\n';
    return line;
}

// The message of one line, given without its "\n".
inline std::optional<Message> decode(std::string_view line) {
    constexpr auto npos = std::string_view::npos;
    if (line.size() > kMaxLine) return std::nullopt;
    const std::size_t first = line.find(' ');
    const std::size_t second = first == npos ? npos : line.find(' ', first + 1);
    if (second == npos) return std::nullopt;
    const std::size_t third = line.find(' ', second + 1);
    const std::string_view name = line.substr(0, first);
    const detail::WordName* word = nullptr;
    for (const auto& known : detail::kWords) {
        if (known.name == name) word = &known;
    }
    if (word == nullptr || word->takesText != (third != npos)) return std::nullopt;
    const auto panel = detail::decimal(line.substr(first + 1, second - first - 1));
    const auto number =
        detail::decimal(line.substr(second + 1, third == npos ? npos : third - second - 1));
    if (!panel || !number || *panel > kMaxPanel) return std::nullopt;

    Message message;
    message.word = word->word;
    message.panel = *panel;
    message.number = *number;
    const std::string_view text = third == npos ? std::string_view() : line.substr(third + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = detail::hexValue(text[i + 1]);
            const int low = detail::hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            message.text += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (detail::escaped(byte)) {
            return std::nullopt;
        } else {
            message.text += text[i];
        }
    }
    return message;
}

// Cuts a byte stream into lines. A line that grows beyond kMaxLine before
// its "\n" is dropped whole, up to and with that "\n"; reading goes on
// after it.
class LineBuffer {
public:
    // Calls take(std::string_view line) for each line completed by bytes,
    // without its "\n".
    template <typename Take>
    void add(std::string_view bytes, Take&& take) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece = bytes.substr(0, end);
            if (!overlong_) {
                if (partial_.size() + piece.size() > kMaxLine) {
                    overlong_ = true;
                    partial_.clear();
                } else {
                    partial_.append(piece);
                }
            }
            if (end == std::string_view::npos) return;
            if (!overlong_) take(std::string_view(partial_));
            partial_.clear();
            overlong_ = false;
            bytes.remove_prefix(end + 1);
        }
    }

private:
    std::string partial_;
    bool overlong_ = false;
};

}  // namespace qirvo::controls::panel_protocol
