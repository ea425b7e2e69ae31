/*
 * Turns a plain http address into an HTTP/1.0 GET request and reads the head of the answer.
 * parsePlainHttpAddress strips the scheme and the fragment, then splits the rest into authority
 * and target and checks each part character by character. plainGetRequest builds the request text
 * from that result. parseResponseHead checks the status line, then walks the header lines and
 * keeps only the status and what the headers say about how the body is framed. All parsing works
 * on string_views into the caller's text and copies only into the returned structs.
 */
#include "net/http_message.h"

#include <charconv>
#include <limits>

namespace qirvo::net {

namespace {

constexpr std::string_view kScheme = "http://";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHostChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-';
}

// Visible ASCII: what a request line carries without encoding.
bool isTargetChar(char c) { return c > ' ' && c < 0x7f; }

// Only a nonempty run of ASCII digits gets to from_chars, so a sign, spaces or a hex prefix fail
// at once. from_chars then reports a value too large for Number as an error, which also gives
// nothing.
template <class Number>
std::optional<Number> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (const char c : text) {
        if (!isDigit(c)) return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<PlainHttpAddress> parsePlainHttpAddress(std::string_view address) {
    if (address.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    address.remove_prefix(kScheme.size());
    // Everything from the first '#' on is cut. With no '#', find gives npos and substr keeps the
    // whole text.
    address = address.substr(0, address.find('#'));
    // The authority ends at the first '/' or '?': "host:8080?q" gives the authority "host:8080"
    // and the rest "?q".
    const std::size_t authorityEnd = address.find_first_of("/?");
    const std::string_view authority = address.substr(0, authorityEnd);
    const std::string_view rest =
        authorityEnd == std::string_view::npos ? std::string_view() : address.substr(authorityEnd);

    PlainHttpAddress result;
    const std::size_t colon = authority.find(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty()) return std::nullopt;
    for (const char c : host) {
        if (!isHostChar(c)) return std::nullopt;
    }
    result.host = host;
    if (colon != std::string_view::npos) {
        // A colon with no port after it ("host:") fails here, because decimal rejects empty text.
        // Port 0 and values above 65535 are refused as well.
        const auto port = decimal<unsigned>(authority.substr(colon + 1));
        if (!port || *port == 0 || *port > std::numeric_limits<std::uint16_t>::max()) {
            return std::nullopt;
        }
        result.port = static_cast<std::uint16_t>(*port);
    }
    for (const char c : rest) {
        if (!isTargetChar(c)) return std::nullopt;
    }
    // A target that is empty or starts with '?' gets a leading '/', so "?q" becomes "/?q" and an
    // address without a path asks for "/".
    result.target = rest.empty() || rest.front() != '/' ? "/" + std::string(rest) : std::string(rest);
    return result;
}

std::string plainGetRequest(const PlainHttpAddress& address) {
    std::string hostField = address.host;
    // Port 80 is left out of the Host field; any other port is appended, as in "host:8080".
    if (address.port != 80) hostField += ":" + std::to_string(address.port);
    return "GET " + address.target + " HTTP/1.0\r\nHost: " + hostField +
           "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
}

std::optional<HttpResponseHead> parseResponseHead(std::string_view head) {
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    // A lone CR or LF inside the first line makes the head malformed.
    if (statusLine.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    // "HTTP/1.x 200" followed by the end of the line or a space and a reason.
    if (statusLine.size() < 12 || statusLine.substr(0, 7) != "HTTP/1." ||
        !isDigit(statusLine[7]) || statusLine[8] != ' ' ||
        (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return std::nullopt;
    }
    // Positions 9 to 11 must all be digits: "HTTP/1.1 404 Not Found" gives 404.
    const auto status = decimal<int>(statusLine.substr(9, 3));
    if (!status) return std::nullopt;

    HttpResponseHead result;
    result.status = *status;
    // Each pass takes the text after the previous CR LF up to the next one or the end. A head that
    // ends in CR LF therefore yields an empty last line and is refused.
    while (lineEnd != std::string_view::npos) {
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(start, lineEnd - start);
        const std::size_t colon = line.find(':');
        if (line.empty() || line.front() == ' ' || line.front() == '\t' ||
            colon == std::string_view::npos || colon == 0 ||
            line.find_first_of("\r\n") != std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
        if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            result.otherFraming = true;
        } else if (equalsIgnoringCase(name, "Content-Length")) {
            const auto length = decimal<std::size_t>(value);
            // A repeated, equal length is accepted. An unparsable length, or one that disagrees,
            // sets otherFraming and keeps the first length.
            if (!length || (result.contentLength && *result.contentLength != *length)) {
                result.otherFraming = true;
            } else {
                result.contentLength = length;
            }
        }
    }
    return result;
}

}  // namespace qirvo::net
