#include "net/http_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using qirvo::net::HttpResponseHead;
using qirvo::net::parsePlainHttpAddress;
using qirvo::net::parseResponseHead;
using qirvo::net::PlainHttpAddress;

TEST(PlainHttpAddress, ReadsThePlainFormAndLeavesEveryOtherToLibcurl) {
    const struct {
        const char* address;
        std::optional<PlainHttpAddress> expected;
    } cases[] = {
        {"http://content.example/brenixlist.txt", {{"content.example", 80, "/brenixlist.txt"}}},
        {"http://127.0.0.1:8080/a/b?x=1&y=2", {{"127.0.0.1", 8080, "/a/b?x=1&y=2"}}},
        {"http://host", {{"host", 80, "/"}}},
        {"http://host?x=1", {{"host", 80, "/?x=1"}}},
        {"http://host/page#part", {{"host", 80, "/page"}}},
        {"http://host:65535/", {{"host", 65535, "/"}}},
        // For libcurl.
        {"https://host/", std::nullopt},
        {"HTTP://host/", std::nullopt},
        {"ftp://host/", std::nullopt},
        {"http://user:secret@host/", std::nullopt},
        {"http://[::1]:80/", std::nullopt},
        {"http://host:0/", std::nullopt},
        {"http://host:65536/", std::nullopt},
        {"http://host:80x/", std::nullopt},
        {"http://host:/", std::nullopt},
        {"http:///path", std::nullopt},
        {"http://ho st/", std::nullopt},
        {"http://host/a b", std::nullopt},
        {"http://host/a\r\nX-Injected: 1", std::nullopt},
        {"http://host/\xb7\xfe", std::nullopt},
        {"not an address", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = parsePlainHttpAddress(c.address);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.address;
        if (!parsed) continue;
        EXPECT_EQ(parsed->host, c.expected->host) << c.address;
        EXPECT_EQ(parsed->port, c.expected->port) << c.address;
        EXPECT_EQ(parsed->target, c.expected->target) << c.address;
    }
}

TEST(PlainHttpAddress, RequestNamesThePortOnlyWhenItIsNotTheDefault) {
    EXPECT_EQ(qirvo::net::plainGetRequest({"content.example", 80, "/brenixlist.txt"}),
              "GET /brenixlist.txt HTTP/1.0\r\nHost: content.example\r\nAccept: */*\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(qirvo::net::plainGetRequest({"127.0.0.1", 8080, "/?a=1"}),
              "GET /?a=1 HTTP/1.0\r\nHost: 127.0.0.1:8080\r\nAccept: */*\r\n"
              "Connection: close\r\n\r\n");
}

TEST(ResponseHead, ReadsStatusAndFraming) {
    const struct {
        const char* head;
        std::optional<HttpResponseHead> expected;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\nServer: x", {{200, 12, false}}},
        {"HTTP/1.0 404 Not Found", {{404, std::nullopt, false}}},
        {"HTTP/1.1 204", {{204, std::nullopt, false}}},
        {"HTTP/1.1 200 OK\r\ncontent-length:  7 \r\nCONTENT-LENGTH: 7", {{200, 7, false}}},
        {"HTTP/1.1 200 OK\r\nX-Empty:\r\nContent-Length: 0", {{200, 0, false}}},
        // Framing only libcurl reads: a transfer coding, lengths that
        // disagree or are not a number.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked", {{200, std::nullopt, true}}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6", {{200, 5, true}}},
        {"HTTP/1.1 200 OK\r\nContent-Length: -1", {{200, std::nullopt, true}}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5", {{200, std::nullopt, true}}},
        {"HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999", {{200, std::nullopt, true}}},
        // Not a head of ours.
        {"HTTP/2 200", std::nullopt},
        {"HTTP/1.1 20 OK", std::nullopt},
        {"HTTP/1.1 2000 OK", std::nullopt},
        {"HTTP/1.1 2x0 OK", std::nullopt},
        {"HTTP/1.1  200 OK", std::nullopt},
        {"ICY 200 OK", std::nullopt},
        {"HTTP/1.1 200 OK\nContent-Length: 3", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n folded", std::nullopt},
        {"HTTP/1.1 200 OK\r\nNo colon here", std::nullopt},
        {"HTTP/1.1 200 OK\r\n: no name", std::nullopt},
        {"HTTP/1.1 200 OK\r\nContent-Length : 3", std::nullopt},
        {"HTTP/1.1 200 OK\r\nX: a\rb", std::nullopt},
        {"HTTP/1.1 200 OK\r\n\r\nContent-Length: 3", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto head = parseResponseHead(c.head);
        ASSERT_EQ(head.has_value(), c.expected.has_value()) << c.head;
        if (!head) continue;
        EXPECT_EQ(head->status, c.expected->status) << c.head;
        EXPECT_EQ(head->contentLength, c.expected->contentLength) << c.head;
        EXPECT_EQ(head->otherFraming, c.expected->otherFraming) << c.head;
    }
}

}  // namespace
