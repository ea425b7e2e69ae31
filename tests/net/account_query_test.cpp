// The account service request, byte for byte, against a local server that
// records exactly what arrives.
#include "net/account_query.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "platform/gbk.h"
#include "platform/unique_fd.h"
#include "support/local_http_server.h"

namespace {

using qirvo::net::AccountQueryLimits;
using qirvo::net::EncodeAccountForm;
using qirvo::net::QueryAccount;


// Accepts connections on an ephemeral loopback port, records the raw bytes
// of each request (head and declared body) and sends back the canned answer;
// an empty answer means the server never answers while the test runs.
class RecordingServer {
public:
    explicit RecordingServer(std::string answer) : answer_(std::move(answer)) {
        listener_.reset(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_.get(), 4) != 0 ||
            getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on loopback");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RecordingServer() {
        stop_.store(true);
        thread_.join();
    }

    std::string address() const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/vpnadmin/useradmin/vpnclient.php";
    }
    std::string request() {
        std::lock_guard lock(mutex_);
        return request_;
    }

private:
    bool readable(int fd) {
        pollfd entry{fd, POLLIN, 0};
        return poll(&entry, 1, 20) > 0;
    }

    void serve() {
        while (!stop_.load()) {
            if (!readable(listener_.get())) continue;
            qirvo::platform::UniqueFd client(
                accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (client.get() < 0) continue;
            std::string received;
            size_t wanted = std::string::npos;
            while (!stop_.load() && received.size() < wanted) {
                if (!readable(client.get())) continue;
                char buffer[4096];
                const ssize_t got = read(client.get(), buffer, sizeof buffer);
                if (got <= 0) break;
                received.append(buffer, static_cast<size_t>(got));
                const size_t headEnd = received.find("\r\n\r\n");
                if (headEnd != std::string::npos && wanted == std::string::npos) {
                    size_t bodyLength = 0;
                    const size_t at = received.find("Content-Length: ");
                    if (at != std::string::npos && at < headEnd) {
                        bodyLength = std::stoul(received.substr(at + 16));
                    }
                    wanted = headEnd + 4 + bodyLength;
                }
            }
            {
                std::lock_guard lock(mutex_);
                request_ = received;
            }
            if (answer_.empty()) {
                while (!stop_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            for (size_t sent = 0; sent < answer_.size();) {
                const ssize_t put =
                    send(client.get(), answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (put <= 0) break;
                sent += static_cast<size_t>(put);
            }
        }
    }

    std::string answer_;
    qirvo::platform::UniqueFd listener_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::string request_;
    std::thread thread_;
};

std::string response(const std::string& status, const std::string& body) {
    return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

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

INSTANTIATE_TEST_SUITE_P(
    Names, EncodeTest,
    testing::Values(EncodeCase{"Plain", "alice", "Secret9", "UserID=alice&Upassword=Secret9&"},
                    EncodeCase{"Blank", "a b", "", "UserID=a+b&Upassword=&"},
                    EncodeCase{"Punctuation", "a.b-c_d*e", "%&=+~",
                               "UserID=a%2Eb%2Dc%5Fd%2Ae&Upassword=%25%26%3D%2B%7E&"},
                    EncodeCase{"Chinese", qirvo::platform::gbkText("用户"), qirvo::platform::gbkText("密"),
                               "UserID=%D3%C3%BB%A7&Upassword=%C3%DC&"},
                    EncodeCase{"ControlAndHighBytes", std::string("\t\x7F\xFF", 3),
                               std::string(1, '\0'), "UserID=%09%7F%FF&Upassword=%00&"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AccountQuery, SendsExactlyTheWrittenRequestAndReturnsTheAnswer) {
    const std::string answer = qirvo::platform::gbkText("帐户：alice\r\n到期：2027-01-01\r\n余额：12元");
    RecordingServer server(response("200 OK", answer));
    // The environment asks for a proxy; the request must not use it.
    setenv("http_proxy", "http://127.0.0.1:1", 1);
    setenv("ALL_PROXY", "http://127.0.0.1:1", 1);
    const auto got = QueryAccount(server.address(), qirvo::platform::gbkText("张 三"), "p.w");
    unsetenv("http_proxy");
    unsetenv("ALL_PROXY");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, answer);

    const std::string request = server.request();
    const std::string body = "UserID=%D5%C5+%C8%FD&Upassword=p%2Ew&";
    EXPECT_EQ(request.substr(0, request.find("\r\n")),
              "POST /vpnadmin/useradmin/vpnclient.php HTTP/1.0");
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_NE(request.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(request.substr(request.size() - body.size()), body);
    for (const char* absent : {"Expect:", "Authorization:", "Cookie:", "Proxy-"}) {
        EXPECT_EQ(request.find(absent), std::string::npos) << absent;
    }
}

TEST(AccountQuery, EmptyBodyIsAnEmptyAnswer) {
    RecordingServer server(response("200 OK", ""));
    EXPECT_EQ(QueryAccount(server.address(), "a", "b"), std::optional<std::string>(""));
}

struct FailureCase {
    const char* name;
    std::string answer;
};

class AccountQueryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(AccountQueryFailure, IsNothing) {
    RecordingServer server(GetParam().answer);
    AccountQueryLimits limits;
    limits.totalTimeoutMs = 1500;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(QueryAccount(server.address(), "a", "b", limits));
    // The bound holds even against a server that never answers.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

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

TEST(AccountQuery, AnswerOfExactly64KiBIsWhole) {
    const std::string body(64 * 1024, 'y');
    RecordingServer server(response("200 OK", body));
    EXPECT_EQ(QueryAccount(server.address(), "a", "b"), std::optional<std::string>(body));
}

TEST(AccountQuery, NoServerIsAFailure) {
    qirvo::test::DeadAddress nobody;
    EXPECT_FALSE(
        QueryAccount(nobody.baseAddress() + "/vpnadmin/useradmin/vpnclient.php", "a", "b"));
}

TEST(AccountQuery, CancelEndsAWaitingRequestSoon) {
    RecordingServer server("");
    std::atomic<bool> cancel{false};
    std::thread canceller([&cancel, &server] {
        // Once the request has arrived, the client is waiting for the answer.
        while (server.request().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancel.store(true);
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(QueryAccount(server.address(), "a", "b", {}, &cancel));
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

}  // namespace
