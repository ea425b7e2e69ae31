/*
 * Converts text between GBK and UTF-8 through iconv and offers byte-level helpers that walk GBK
 * text one character at a time. A Converter wraps one iconv descriptor. gbkToUtf8 calls its run
 * repeatedly, adding U+FFFD and skipping one byte at each stop, while utf8ToGbk gives up at the
 * first stop. gbkPrefix, gbkContainsText and matchesAt share characterLength, which takes a lead
 * byte in 0x81-0xFE plus whatever byte follows as one character, without checking that byte's
 * range.
 */
#include "platform/gbk.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qirvo::platform {

namespace {

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv cannot convert between GBK and UTF-8");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts as much as it can; stops at an unconvertible sequence and
    // reports how many input bytes were consumed.
    size_t run(const char* in, size_t inLen, std::string& out, int& error) {
        // Resets the conversion state so that an earlier run, which may have stopped inside a
        // sequence, does not affect this one.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        size_t inLeft = inLen;
        char buffer[256];
        error = 0;
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            // The 256-byte buffer fills in pieces: E2BIG only means it is full, so its bytes are
            // appended and the loop goes on. Any other error, such as invalid or incomplete input,
            // ends the run with inLeft counting from the byte iconv stopped on.
            size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
                error = errno;
                break;
            }
        }
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        // Flushes any output still held in the conversion state at the end.
        iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // On an error this is the offset of the byte iconv stopped on.
        return inLen - inLeft;
    }

private:
    iconv_t cd_;
};

}  // namespace

std::string gbkToUtf8(const std::string& gbk) {
    Converter converter("UTF-8", "GBK");
    std::string out;
    size_t pos = 0;
    while (pos < gbk.size()) {
        int error = 0;
        pos += converter.run(gbk.data() + pos, gbk.size() - pos, out, error);
        // An error of 0 means run consumed everything. Example: "A", 0xFF, "B": the first run
        // stops at offset 1, U+FFFD is added, pos becomes 2, and the second run converts "B".
        if (error == 0) break;
        out += "\xEF\xBF\xBD";  // U+FFFD for the byte that is not GBK
        ++pos;
    }
    return out;
}

std::optional<std::string> utf8ToGbk(const std::string& utf8) {
    Converter converter("GBK", "UTF-8");
    std::string out;
    int error = 0;
    converter.run(utf8.data(), utf8.size(), out, error);
    // Partial output is dropped, so the caller gets all of the text or nothing.
    if (error != 0) return std::nullopt;
    return out;
}

std::string gbkText(std::string_view utf8) {
    std::optional<std::string> gbk = utf8ToGbk(std::string(utf8));
    if (!gbk) {
        std::fprintf(stderr, "no GBK form for a fixed text: %.*s\n", static_cast<int>(utf8.size()),
                     utf8.data());
        std::abort();
    }
    return std::move(*gbk);
}

namespace {

bool isLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Bytes of the character that starts at i: 2 for a lead byte followed by
// another byte, else 1.
std::size_t characterLength(std::string_view text, std::size_t i) {
    // A lead byte that is the very last byte counts as 1, so no scan reads past the end.
    return isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool matchesAt(std::string_view text, std::size_t at, std::string_view needle) {
    // Callers pass at below text.size(), so the subtraction cannot wrap.
    if (text.size() - at < needle.size()) return false;
    for (std::size_t i = 0; i < needle.size();) {
        const std::size_t length = characterLength(needle, i);
        if (length == 1) {
            if (foldAscii(text[at + i]) != foldAscii(needle[i])) return false;
        } else if (text.substr(at + i, 2) != needle.substr(i, 2)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::string_view gbkPrefix(std::string_view gbk, std::size_t maxBytes) {
    std::size_t end = 0;
    while (end < gbk.size()) {
        const std::size_t length = characterLength(gbk, end);
        // Example: "ab" and then a two-byte character, with maxBytes 3: end reaches 2, then 2 + 2
        // > 3 stops the loop, giving "ab".
        if (end + length > maxBytes) break;
        end += length;
    }
    return gbk.substr(0, end);
}

bool gbkContainsText(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    // Steps by whole characters, so a match can start only on a character boundary.
    for (std::size_t at = 0; at < text.size(); at += characterLength(text, at)) {
        if (matchesAt(text, at, needle)) return true;
    }
    return false;
}

std::string_view trimGbk(std::string_view gbk) {
    const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!gbk.empty() && isBlank(gbk.front())) gbk.remove_prefix(1);
    while (!gbk.empty() && isBlank(gbk.back())) gbk.remove_suffix(1);
    return gbk;
}

}  // namespace qirvo::platform
