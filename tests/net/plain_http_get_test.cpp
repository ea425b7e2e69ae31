/*
 * Tests the reader that decides on an HTTP answer as its bytes arrive, and the plain GET built on
 * it. The reader table feeds each answer whole, one byte at a time and in 3-byte pieces to a
 * reader capped at 10 body bytes, then reports the server's close if the case asks for it. Every
 * result becomes a comparable Decision, so all three ways of cutting an answer must give the same
 * decision. The GET tests use a local raw responder: they check the body and the single request
 * sent, a lookup of a host name, and how long failing against a refusing or silent port may take.
 */
#include "net/plain_http_get.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/local_http_server.h"
#include "support/raw_http_responder.h"

namespace {

using qirvo::net::AnswerReader;
using qirvo::net::DownloadLimits;
using qirvo::net::DownloadResult;
using qirvo::net::PlainGetOutcome;
using qirvo::net::plainHttpGet;

// What the reader decides: nothing yet, left to libcurl, or a result.
struct Decision {
    // False while the reader has produced no outcome; the other fields then keep their defaults,
    // so every undecided run compares equal.
    bool decided = false;
    bool leftToLibrary = false;
    DownloadResult result = DownloadResult::TransferFailed;
    std::string body;

    bool operator==(const Decision&) const = default;
};

// An empty optional becomes the default Decision. A left-to-library outcome drops its result and
// body in favour of fixed values, so the table's `library` entry matches it whatever else the
// outcome carries.
Decision decision(const std::optional<PlainGetOutcome>& outcome) {
    if (!outcome) return {};
    if (outcome->leftToLibrary) return {true, true, DownloadResult::TransferFailed, ""};
    return {true, false, outcome->result, outcome->body};
}

// Used by EXPECT_EQ to print a failing Decision; the result is shown as its integer value.
std::ostream& operator<<(std::ostream& out, const Decision& d) {
    if (!d.decided) return out << "undecided";
    if (d.leftToLibrary) return out << "left to libcurl";
    return out << "result " << static_cast<int>(d.result) << " body \"" << d.body << "\"";
}

// The reader's decision on the bytes given in pieces of `piece` bytes,
// followed by the server's close when `closes`.
Decision read(const std::string& bytes, std::size_t piece, bool closes) {
    // 10 is the body limit the table checks: a 10-byte body passes and 11 is TooLarge.
    AnswerReader reader(10);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        // The substr is clipped at the end of the bytes, so the last piece may be shorter. Feeding
        // stops at the first outcome, which is why "abcdef" under Content-Length 3 still yields
        // "abc".
        if (auto outcome = reader.take(std::string_view(bytes).substr(at, piece))) {
            return decision(outcome);
        }
    }
    // closed() is asked only when no piece decided and the case says the server closes; otherwise
    // the run stays undecided.
    return closes ? decision(reader.closed()) : Decision{};
}

TEST(AnswerReader, DecidesAlikeWhateverPiecesTheAnswerComesIn) {
    const Decision library{true, true, DownloadResult::TransferFailed, ""};
    const auto ok = [](std::string body) {
        return Decision{true, false, DownloadResult::Ok, std::move(body)};
    };
    const auto failed = [](DownloadResult result) { return Decision{true, false, result, ""}; };
    const std::string ok200 = "HTTP/1.1 200 OK\r\n";
    const struct {
        std::string bytes;
        bool closes;
        Decision expected;
    } cases[] = {
        {ok200 + "Content-Length: 3\r\n\r\nabc", false, ok("abc")},
        {ok200 + "Content-Length: 3\r\n\r\nabcdef", false, ok("abc")},
        {ok200 + "Content-Length: 0\r\n\r\n", false, ok("")},
        {"HTTP/1.1 204 No Content\r\n\r\n", false, ok("")},
        {"HTTP/1.0 200 OK\r\n\r\nabc", true, ok("abc")},
        {"HTTP/1.0 200 OK\r\n\r\nabc", false, {}},
        {ok200 + "Content-Length: 5\r\n\r\nab", false, {}},
        {ok200 + "Content-Length: 5\r\n\r\nab", true, failed(DownloadResult::TransferFailed)},
        // The limit (10 here) is inclusive.
        {ok200 + "Content-Length: 10\r\n\r\n0123456789", false, ok("0123456789")},
        {ok200 + "Content-Length: 11\r\n\r\n", false, failed(DownloadResult::TooLarge)},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789", true, ok("0123456789")},
        {"HTTP/1.0 200 OK\r\n\r\n0123456789A", false, failed(DownloadResult::TooLarge)},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\n", false,
         failed(DownloadResult::HttpError)},
        {"HTTP/1.1 500 Error\r\n\r\n", false, failed(DownloadResult::HttpError)},
        // What libcurl reads for us.
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", false, library},
        {"HTTP/1.1 100 Continue\r\n\r\n", false, library},
        {ok200 + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc", false, library},
        {"garbage\r\n\r\n", false, library},
        {ok200, true, library},
        {ok200 + "X: " + std::string(AnswerReader::kMaxHeadBytes, 'x'), false, library},
        {"", true, failed(DownloadResult::TransferFailed)},
    };
    for (const auto& c : cases) {
        // size+1 hands over everything in one take. For the empty answer the loop never runs, and
        // only closed() can decide, which gives TransferFailed.
        for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{3}}) {
            EXPECT_EQ(read(c.bytes, piece, c.closes), c.expected)
                << c.bytes.substr(0, 60) << " in pieces of " << piece;
        }
    }
}

// Short connect and total timeouts, so the failure test below fits well inside its 3-second bound.
DownloadLimits quick() {
    DownloadLimits limits;
    limits.connectTimeoutMs = 500;
    limits.totalTimeoutMs = 700;
    return limits;
}

TEST(PlainHttpGet, SendsItsRequestAndReadsTheAnswer) {
    qirvo::test::RawHttpResponder server("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlist");
    const qirvo::net::PlainHttpAddress address{"127.0.0.1", server.port(), "/brenixlist.txt"};
    const PlainGetOutcome outcome = plainHttpGet(address, {});
    EXPECT_FALSE(outcome.leftToLibrary);
    EXPECT_EQ(outcome.result, DownloadResult::Ok);
    EXPECT_EQ(outcome.body, "list");
    ASSERT_EQ(server.requests().size(), 1u);
    // The request is checked only against plainGetRequest for the same address, with exactly one
    // request received.
    EXPECT_EQ(server.requests()[0], qirvo::net::plainGetRequest(address));
}

TEST(PlainHttpGet, LooksUpAHostName) {
    std::ostringstream hosts;
    hosts << std::ifstream("/etc/hosts").rdbuf();
    if (hosts.str().find("localhost") == std::string::npos) {
        // The test runs only when /etc/hosts names localhost, so the lookup needs no outside
        // resolver.
        GTEST_SKIP() << "SKIPPED: /etc/hosts does not name localhost, and no resolver may be asked";
    }
    // The name may give ::1 first, where nothing listens: the next address
    // is tried.
    qirvo::test::RawHttpResponder server("HTTP/1.0 200 OK\r\n\r\nnamed");
    const PlainGetOutcome outcome = plainHttpGet({"localhost", server.port(), "/"}, quick());
    EXPECT_EQ(outcome.result, DownloadResult::Ok);
    EXPECT_EQ(outcome.body, "named");
}

TEST(PlainHttpGet, FailsWithinItsLimitsWhenNothingAnswers) {
    qirvo::test::DeadAddress refusing;
    qirvo::test::RawHttpResponder silent("");  // takes the connection, never answers
    // A port nobody accepts on and one that accepts but never answers must both end as
    // TransferFailed, not be left to libcurl.
    for (const std::uint16_t port : {refusing.port(), silent.port()}) {
        const auto started = std::chrono::steady_clock::now();
        const PlainGetOutcome outcome = plainHttpGet({"127.0.0.1", port, "/"}, quick());
        EXPECT_FALSE(outcome.leftToLibrary) << port;
        EXPECT_EQ(outcome.result, DownloadResult::TransferFailed) << port;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << port;
    }
}

}  // namespace
