#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::net {

// The parts of an "http://" address that a request of our own needs.
struct PlainHttpAddress {
    std::string host;        // a name or an IPv4 address
    std::uint16_t port = 80;
    std::string target;      // path and query, always starting with "/"
};

// Reads an address of the plain form "http://host[:port][/path][?query]".
// Anything else, though libcurl may well take it (another scheme, a user
// name, an IPv6 literal, characters a request line cannot carry), gives
// nothing: such an address is left to libcurl. A fragment is dropped, as it
// is never sent.
std::optional<PlainHttpAddress> parsePlainHttpAddress(std::string_view address);

// The HTTP/1.0 GET request for the address: the server closes the
// connection after the body and never sends it in chunks.
std::string plainGetRequest(const PlainHttpAddress& address);

// What the head of an answer says about its body.
struct HttpResponseHead {
    int status = 0;
    std::optional<std::size_t> contentLength;  // absent: the body ends with the connection
    bool otherFraming = false;  // a transfer coding, or lengths that disagree
};

// Reads the head of an answer: the status line and the header lines, lines
// ended by CR LF, without the empty line that ends the head. Nothing when it
// is not an HTTP/1.x status line with three digits followed by well-formed
// header lines (a folded line counts as malformed).
std::optional<HttpResponseHead> parseResponseHead(std::string_view head);

}  // namespace qirvo::net
