// The account service request, byte for byte, against a local server that
// records exactly what arrives.
#include "net/account_query.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/gbk.h"
#include "support/local_http_server.h"
#include "support/raw_http_responder.h"

namespace {

using qirvo::net::AccountQueryLimits;
using qirvo::net::EncodeAccountForm;
using qirvo::net::QueryAccount;
using qirvo::test::RawHttpResponder;

// The account service's address on a responder.
std::string serviceAddress(const RawHttpResponder& server) {
    // Appends the service path to the responder's base address; the request line the server
    // records must show this same path, as checked below.
    return server.baseAddress() + "/vpnadmin/useradmin/vpnclient.php";
}

// Builds a complete HTTP/1.0 answer with Connection: close, whose Content-Length is the body's
// byte count, e.g. "oops" gives "Content-Length: 4".
std::string response(const std::string& status, const std::string& body) {
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// One encoding case: name becomes the instantiated test's name, and body is the exact form
// EncodeAccountForm must produce from user and password.
struct EncodeCase {
    const char* name;
    std::string user;
    std::string password;
    std::string body;
};

class EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTest, BodyIsEncodedByteByByte) {
    EXPECT_EQ(EncodeAccountForm(GetParam().user, GetParam().password), GetParam().body);
}

// The cases fix the form rules: letters and digits pass unchanged and a space becomes '+'. Every
// other byte becomes '%' plus two uppercase hex digits, including '.', '-', '_', '*', control
// bytes, high bytes and a NUL. Each field ends with '&', even when the password is empty.
INSTANTIATE_TEST_SUITE_P(
    Names, EncodeTest,
    testing::Values(EncodeCase{"Plain", "alice", "Secret9", "UserID=alice&Upassword=Secret9&"},
                    EncodeCase{"Blank", "a b", "", "UserID=a+b&Upassword=&"},
                    EncodeCase{"Punctuation", "a.b-c_d*e", "%&=+~",
                               "UserID=a%2Eb%2Dc%5Fd%2Ae&Upassword=%25%26%3D%2B%7E&"},
                    EncodeCase{"Chinese", qirvo::platform::gbkText("用户"),
                               qirvo::platform::gbkText("密"),
                               "UserID=%D3%C3%BB%A7&Upassword=%C3%DC&"},
                    EncodeCase{"ControlAndHighBytes", std::string("\t\x7F\xFF", 3),
                               std::string(1, '\0'), "UserID=%09%7F%FF&Upassword=%00&"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountQuery, SendsExactlyTheWrittenRequestAndReturnsTheAnswer) {
    const std::string answer =
        qirvo::platform::gbkText("帐户：alice\r\n到期：2027-01-01\r\n余额：12元");
    RawHttpResponder server(response("200 OK", answer));
    // The environment asks for a proxy; the request must not use it.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    const auto got = QueryAccount(serviceAddress(server), qirvo::platform::gbkText("张 三"), "p.w");
    // Both variables are removed right after the call, so no later test inherits them.
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answer);

    // Exactly one request arrived, so the query made no second attempt. Its request line carries
    // only the path, not the full address a proxied request would carry.
    ASSERT_EQ(server.requests().size(), 1u);
    const std::string request = server.requests().front();
    // In the expected body, the name's space turns into '+' between its percent-encoded bytes, and
    // the '.' in the password turns into %2E.
    const std::string body = "UserID=%D5%C5+%C8%FD&Upassword=p%2Ew&";
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "POST /vpnadmin/useradmin/vpnclient.php HTTP/1.0");
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    // The body is the very end of the request, so nothing is sent after it.
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
    // None of these header prefixes may appear anywhere in the request; "Proxy-" covers any proxy
    // header.
    for (const char* absent : {"Expect:", "Authorization:", "Cookie:", "Proxy-"}) {
        EXPECT_EQ(request.find(absent), std::string::npos) << absent;
    }
}

TEST(AccountQuery, EmptyBodyIsAnEmptyAnswer) {
    RawHttpResponder server(response("200 OK", ""));
    // A 200 answer with an empty body gives an engaged optional holding "", which is distinct from
    // the empty optional of a failure.
    EXPECT_EQ(QueryAccount(serviceAddress(server), "a", "b"), std::optional<std::string>(""));
}

struct FailureCase {
    const char* name;
    std::string answer;
};

class AccountQueryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(AccountQueryFailure, IsNothing) {
    RawHttpResponder server(GetParam().answer);
    AccountQueryLimits limits;
    // A 1.5 s total limit, against which the whole call, including the never-answering case, must
    // finish in under 5 s.
    limits.totalTimeoutMs = 1500;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(QueryAccount(serviceAddress(server), "a", "b", limits));
    // The bound holds even against a server that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Each answer must yield an empty optional: a 500 status, a 302 whose Location is not followed, a
// 200 body one byte over 64 KiB, and the responder built with an empty answer, which stands for a
// server that never answers.
INSTANTIATE_TEST_SUITE_P(
    Answers, AccountQueryFailure,
    testing::Values(FailureCase{"ServerError", response("500 Internal Server Error", "oops")},
                    FailureCase{"RedirectNotFollowed",
                                "HTTP/1.0 302 Found\r\nLocation: /elsewhere\r\n"
                                "Content-Length: 0\r\n\r\n"},
                    FailureCase{"AnswerOver64KiB",
                                response("200 OK", std::string(64 * 1024 + 1, 'x'))},
                    FailureCase{"NeverAnswers", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// With default limits, a body of exactly 64 * 1024 bytes comes back whole, so the limit is
// inclusive; one byte more fails in the cases above.
TEST(AccountQuery, AnswerOfExactly64KiBIsWhole) {
    const std::string body(64 * 1024, 'y');
    RawHttpResponder server(response("200 OK", body));
    EXPECT_EQ(QueryAccount(serviceAddress(server), "a", "b"), std::optional<std::string>(body));
}

TEST(AccountQuery, NoServerIsAFailure) {
    // Querying an address where no server answers must also give an empty optional.
    qirvo::test::DeadAddress nobody;
    EXPECT_FALSE(
        QueryAccount(nobody.baseAddress() + "/vpnadmin/useradmin/vpnclient.php", "a", "b"));
}

TEST(AccountQuery, CancelEndsAWaitingRequestSoon) {
    RawHttpResponder server("");
    std::atomic<bool> cancel{false};
    // Polls the responder's record every 5 ms and raises the flag only once the request is
    // recorded. The cancel therefore lands while QueryAccount is waiting for an answer that never
    // comes.
    std::thread canceller([&cancel, &server] {
        // Once the request has arrived, the client is waiting for the answer.
        while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    // Default limits, with the flag passed as the cancel pointer; the call must return an empty
    // optional within 4 s, join included.
    EXPECT_FALSE(QueryAccount(serviceAddress(server), "a", "b", {}, &cancel));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
