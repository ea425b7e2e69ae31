/*
 * Tests the one-line route protocol between a game start and the client, and the Unix socket the
 * client listens on. The socket tests run a RouteListener on the test's thread through serveUntil,
 * which polls and processes as the client's loop would, while askToRoute runs on another thread
 * and blocks until it has an answer, its bound runs out, or nobody listens. Requests reach the
 * listener's callback, which may answer at once or leave the answer for later by id. Raw
 * connections check that bad lines, surplus connections, left sockets and peers of another user
 * are dropped.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <vector>

#include "games/route_asking.h"
#include "games/route_listener.h"
#include "games/route_protocol.h"
#include "platform/unique_fd.h"
#include "support/temp_dir.h"

namespace {

using namespace qirvo::games;
using namespace std::chrono_literals;
using qirvo::platform::UniqueFd;
using Kind = RouteOutcome::Kind;

constexpr uid_t kNobody = 65534;
const std::string kGame =
    "/user.slice/user-1000.slice/user@1000.service/qirvo.slice/"
    "qirvo-games.slice/qirvo-game-42.scope";

// A request is "route " then a non-empty path, which may hold blanks and non-ASCII text; the verb
// must match exactly, and a CR or NUL refuses the line. routeRequestLine adds the newline.
TEST(RouteProtocolTest, ReadsRequestsAsWritten) {
    const struct {
        std::string line;
        std::optional<std::string> path;
    } cases[] = {
        {"route " + kGame, kGame},    {"route /a b/游戏", "/a b/游戏"},
        {"route ", std::nullopt},     {"route", std::nullopt},
        {"Route /a", std::nullopt},   {"routed", std::nullopt},
        {"route /a\r", std::nullopt}, {std::string("route /a\0b", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readRouteRequest(c.line), c.path);
    }
    EXPECT_EQ(routeRequestLine(kGame), "route " + kGame + "\n");
}

// An answer is "routed" alone, or "not-routed" with an optional reason after one blank; "routed"
// with anything after it is refused. refusedReason puts the vpn.exe prefix before a refusal.
TEST(RouteProtocolTest, ReadsAndWritesAnswers) {
    const struct {
        std::string line;
        std::optional<RouteAnswer> answer;
    } cases[] = {
        {"routed", RouteAnswer{true, ""}},
        {"not-routed the client is not connected",
         RouteAnswer{false, "the client is not connected"}},
        {"not-routed " + refusedReason("cgroup \"/x\": no such cgroup"),
         RouteAnswer{false, "vpn.exe refused it: cgroup \"/x\": no such cgroup"}},
        {"not-routed", RouteAnswer{false, ""}},
        {"routed ", std::nullopt},
        {"not-routedx", std::nullopt},
        {"yes", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(readRouteAnswer(c.line), c.answer);
        if (c.answer && !c.answer->reason.empty()) {
            EXPECT_EQ(routeAnswerLine(*c.answer), c.line + "\n");
        }
    }
    // A routed answer drops its reason, and each line end in a reason becomes a blank, so the
    // answer stays one line.
    EXPECT_EQ(routeAnswerLine({true, "ignored"}), "routed\n");
    EXPECT_EQ(routeAnswerLine({false, "two\nlines\r"}), "not-routed two lines \n");
    // A reason too long for the line is shortened, never inside a character.
    const std::string long_ = routeAnswerLine({false, "x" + std::string(3000, '\0') + "好"});
    // 600 three-byte characters overflow kMaxAnswerLineBytes. The checks below show the cut falls
    // between characters: what remains after "not-routed x" is a multiple of three bytes, and the
    // line without its newline still reads.
    const std::string chinese = routeAnswerLine({false, "x" + [] {
                                                     std::string text;
                                                     for (int i = 0; i < 600; ++i) text += "好";
                                                     return text;
                                                 }()});
    EXPECT_LE(chinese.size(), kMaxAnswerLineBytes);
    ASSERT_TRUE(readRouteAnswer(chinese.substr(0, chinese.size() - 1)));
    EXPECT_EQ((chinese.size() - 1 - std::strlen("not-routed x")) % 3, 0u);
    EXPECT_LE(long_.size(), kMaxAnswerLineBytes);
}

class GamesSocketTest : public testing::Test {
protected:
    // Each test gets a fresh listener on a socket in a temporary folder. The callback records
    // every request and answers it at once only when answerAtOnce_ is set, so a test can leave the
    // asker waiting.
    void SetUp() override {
        path_ = dir_.file("qirvo-games");
        auto made = RouteListener::listen(path_, [this](const RouteRequest& request) {
            requests_.push_back(request);
            if (answerAtOnce_) listener_->answer(request.id, *answerAtOnce_);
        });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RouteListener>>(made))
            << std::get<std::string>(made);
        listener_ = std::move(std::get<std::unique_ptr<RouteListener>>(made));
    }

    // Runs the listener until done() holds: what the client's loop does.
    template <typename Done>
    bool serveUntil(Done done, std::chrono::milliseconds bound = 20s) {
        const auto end = std::chrono::steady_clock::now() + bound;
        // poll waits at most 50 ms, so done() and the time bound are checked at least that often;
        // process() runs even after a timeout.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pollfd entry{listener_->fd(), POLLIN, 0};
            poll(&entry, 1, 50);
            listener_->process();
        }
        return true;
    }

    // askToRoute blocks, so it runs on its own thread while this one serves.
    std::future<RouteOutcome> ask(std::chrono::milliseconds bound = 20s,
                                  const std::string& path = kGame) {
        return std::async(std::launch::async,
                          [this, bound, path] { return askToRoute(path_, path, bound); });
    }

    // A raw connection to the listener, as another program would make it.
    UniqueFd connectRaw() {
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path starts zeroed, so copying just the path's characters leaves it terminated.
        std::memcpy(address.sun_path, path_.data(), path_.size());
        if (connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return UniqueFd();
        return socket;
    }

    // True only when something is readable and recv gives 0, meaning the listener closed its end;
    // a pending byte counts as not closed.
    static bool closedByPeer(int fd) {
        pollfd entry{fd, POLLIN, 0};
        char byte;
        return poll(&entry, 1, 0) == 1 && recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }

    qirvo::test::TempDir dir_;
    std::string path_;
    std::unique_ptr<RouteListener> listener_;
    std::vector<RouteRequest> requests_;
    std::optional<RouteAnswer> answerAtOnce_;
};

TEST_F(GamesSocketTest, AnswersAtOnceOrLater) {
    struct stat status {};
    ASSERT_EQ(lstat(path_.c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    answerAtOnce_ = RouteAnswer{true, ""};
    auto routed = ask();
    ASSERT_TRUE(serveUntil([&] { return routed.wait_for(0s) == std::future_status::ready; }));
    const RouteOutcome outcome = routed.get();
    EXPECT_EQ(outcome.kind, Kind::Routed) << outcome.detail;
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].cgroupPath, kGame);
    // The peer is the asking process, which is this one, as the async thread lives in it.
    EXPECT_EQ(requests_[0].peer, getpid());
    EXPECT_EQ(listener_->connections(), 0u);

    // Later: while "vpn.exe" is asked, the game waits.
    answerAtOnce_.reset();
    auto later = ask(20s, "/a b/游戏");
    // Only the arrival of the request is awaited; the asker must still be blocked 50 ms later.
    ASSERT_TRUE(serveUntil([&] { return requests_.size() == 2; }));
    EXPECT_EQ(requests_[1].cgroupPath, "/a b/游戏");
    EXPECT_NE(requests_[1].id, requests_[0].id);
    EXPECT_EQ(later.wait_for(50ms), std::future_status::timeout);
    // answer finds the request by its id; a spent id gives false.
    ASSERT_TRUE(listener_->answer(requests_[1].id, {false, std::string(kReasonNotConnected)}));
    const RouteOutcome notRouted = later.get();
    EXPECT_EQ(notRouted.kind, Kind::NotRouted);
    EXPECT_EQ(notRouted.detail, kReasonNotConnected);
    EXPECT_FALSE(listener_->answer(requests_[1].id, {true, ""}));  // answered once only
}

TEST_F(GamesSocketTest, AQuietClientOrAGoneOneIsNoHang) {
    // The client takes the request and never answers: the bound ends it.
    auto quiet = ask(300ms);
    ASSERT_TRUE(serveUntil([&] { return quiet.wait_for(0s) == std::future_status::ready; }));
    const RouteOutcome outcome = quiet.get();
    // The asker gives up after its bound, naming it in milliseconds.
    EXPECT_EQ(outcome.kind, Kind::NoAnswer);
    EXPECT_NE(outcome.detail.find("did not answer within 300 ms"), std::string::npos);
    ASSERT_EQ(requests_.size(), 1u);
    // Its connection has gone, so its late answer goes nowhere.
    ASSERT_TRUE(serveUntil([&] { return listener_->connections() == 0; }));
    // With its connection gone the id cannot be answered.
    EXPECT_FALSE(listener_->answer(requests_[0].id, {true, ""}));

    // The client ends: nobody listens any more, and the name is gone.
    listener_.reset();
    // Destroying the listener removes its socket file, so the next asker gets NoClient with the
    // path in the detail.
    EXPECT_FALSE(std::filesystem::exists(path_));
    const RouteOutcome none = askToRoute(path_, kGame, 20s);
    EXPECT_EQ(none.kind, Kind::NoClient);
    EXPECT_NE(none.detail.find("nobody listens on " + path_), std::string::npos);
}

// An unknown verb, an empty path, two requests on one connection, and a path past
// kMaxRequestLineBytes with no newline: each connection must be closed with nothing passed on.
TEST_F(GamesSocketTest, ClosesWhatIsNoRequest) {
    const std::string lines[] = {"hello\n", "route \n", "route /a\nroute /b\n",
                                 "route /" + std::string(kMaxRequestLineBytes, 'a')};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 40));
        const UniqueFd raw = connectRaw();
        ASSERT_TRUE(raw.valid());
        ASSERT_EQ(send(raw.get(), line.data(), line.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(line.size()));
        ASSERT_TRUE(serveUntil([&] { return closedByPeer(raw.get()); }));
        EXPECT_TRUE(requests_.empty());
    }
    EXPECT_EQ(listener_->connections(), 0u);
}

// kMaxConnections raw connections are all taken and one more is closed at once; closing them frees
// the slots, so a real request is served again.
TEST_F(GamesSocketTest, TakesNoMoreThanItsConnections) {
    std::vector<UniqueFd> open;
    for (std::size_t i = 0; i < RouteListener::kMaxConnections; ++i) open.push_back(connectRaw());
    ASSERT_TRUE(serveUntil([&] { return listener_->connections() == open.size(); }));
    const UniqueFd oneMore = connectRaw();
    ASSERT_TRUE(serveUntil([&] { return closedByPeer(oneMore.get()); }));
    open.clear();
    ASSERT_TRUE(serveUntil([&] { return listener_->connections() == 0; }));
    answerAtOnce_ = RouteAnswer{true, ""};
    auto routed = ask();
    ASSERT_TRUE(serveUntil([&] { return routed.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(routed.get().kind, Kind::Routed);
}

// A second listen on a live socket fails with a message and leaves the socket file in place.
TEST_F(GamesSocketTest, ReplacesALeftSocketButNotALiveOne) {
    auto second = RouteListener::listen(path_, [](const RouteRequest&) {});
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_EQ(std::get<std::string>(second), "another client already listens on " + path_);
    EXPECT_TRUE(std::filesystem::exists(path_));

    // One that crashed leaves its socket behind: the next takes its place.
    const std::string left = dir_.file("left");
    {
        // Bound and listening, then closed when the block ends: the file stays with nobody behind
        // it, as after a crash.
        const UniqueFd crashed(socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, left.data(), left.size());
        ASSERT_EQ(bind(crashed.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(crashed.get(), 1), 0);
    }
    auto next = RouteListener::listen(left, [](const RouteRequest&) {});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<RouteListener>>(next))
        << std::get<std::string>(next);
    EXPECT_EQ(askToRoute(left, kGame, 300ms).kind, Kind::NoAnswer);  // it listens now
}

// The socket's mode keeps other users out; a peer of another uid that gets
// in all the same (here the test opens the socket to everybody) is closed
// unread, and its request never reaches the client. qirvo-run, for its
// part, does not take the word of a listener of another user.
TEST_F(GamesSocketTest, APeerOfAnotherUserIsDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to become nobody";
    // Folder and socket are opened to everybody so the child can reach them at all.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(path_.c_str(), 0666), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Groups and gid are dropped before the uid, since after setuid to another user setgid is
        // no longer allowed.
        const bool dropped =
            setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        // askToRoute refuses a listener owned by another user, reporting NoAnswer with a detail
        // saying so.
        const RouteOutcome outcome = askToRoute(path_, kGame, 20s);
        const bool distrusted = outcome.kind == Kind::NoAnswer &&
                                outcome.detail.find("is not this user's") != std::string::npos;
        const UniqueFd raw = connectRaw();
        const std::string line = routeRequestLine(kGame);
        pollfd entry{raw.get(), POLLIN, 0};
        char byte;
        // Closed before the request went, or after it: never answered.
        const bool closed =
            raw.valid() && (send(raw.get(), line.data(), line.size(), MSG_NOSIGNAL) < 0 ||
                            (poll(&entry, 1, 20000) == 1 && recv(raw.get(), &byte, 1, 0) <= 0));
        // Each failure sets its own bit in the exit status for the parent to read.
        _exit((dropped ? 0 : 1) | (distrusted ? 0 : 2) | (closed ? 0 : 4));
    }
    int status = -1;
    // The parent keeps serving while it waits, so the child's connections are processed; WNOHANG
    // keeps waitpid from blocking the loop.
    ASSERT_TRUE(serveUntil([&] { return waitpid(child, &status, WNOHANG) == child; }));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not nobody, 2: trusted, 4: not closed";
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(listener_->connections(), 0u);
}

}  // namespace
