// qirvo-run as it runs: in a cgroup of the test's own, against a private
// user bus with a stand-in user manager (fake_user_manager) or none, and a
// stand-in client on the games socket in a runtime folder of the test's
// own. As root (cgroups, and a child that becomes nobody).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "games/route_listener.h"
#include "games/route_protocol.h"
#include "platform/io_channel.h"
#include "platform/unique_fd.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo;
using namespace std::chrono_literals;
using platform::UniqueFd;
using Words = std::vector<std::string>;

constexpr uid_t kNobody = 65534;

std::string cgroupMount() {
    for (const char* mount : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
        if (fs::exists(std::string(mount) + "/cgroup.procs") &&
            fs::exists(std::string(mount) + "/cgroup.subtree_control"))
            return mount;
    }
    return {};
}

// A finished run of qirvo-run (and of the program it became).
struct Finished {
    int status = -1;  // exit status, or -1
    std::string out, err;
};

// qirvo-run started in the test's cgroup with an environment of the test's.
class QirvoRun {
public:
    struct Options {
        std::map<std::string, std::optional<std::string>> environment;  // nullopt: unset
        bool asNobody = false;
    };

    QirvoRun(const Words& arguments, const std::string& cgroupFolder, const Options& options) {
        auto out = platform::makeOutputChannel();
        auto err = platform::makeOutputChannel();
        if (!out || !err) return;
        Words argv{QIRVO_RUN};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int procs = open((cgroupFolder + "/cgroup.procs").c_str(), O_WRONLY);
            const std::string self = std::to_string(getpid());
            if (procs < 0 || write(procs, self.data(), self.size()) < 0) _exit(120);
            for (const auto& [name, value] : options.environment) {
                if (value) {
                    setenv(name.c_str(), value->c_str(), 1);
                } else {
                    unsetenv(name.c_str());
                }
            }
            if (options.asNobody &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(121);
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out->theirs.get(), 1);
            dup2(err->theirs.get(), 2);
            // qirvo-run starts with 0, 1 and 2 alone: what the program has
            // beyond them, qirvo-run left open.
            syscall(SYS_close_range, 3u, ~0u, 0u);
            std::vector<char*> vector;
            for (std::string& word : argv) vector.push_back(word.data());
            vector.push_back(nullptr);
            execv(vector[0], vector.data());
            _exit(122);
        }
        out_ = std::move(out->ours);
        err_ = std::move(err->ours);
    }
    ~QirvoRun() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // True once it has ended (it is left to finish() to collect).
    bool ended() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }

    // True when the program has written its first line: it runs.
    bool programStarted() {
        drain();
        return out_text_.find('\n') != std::string::npos;
    }

    Finished finish() {
        Finished result;
        int status = 0;
        if (!test::waitUntil([&] {
                drain();
                return waitpid(pid_, &status, WNOHANG) == pid_;
            })) {
            return result;
        }
        finished_ = true;
        // The output's writers have all ended (the cgroup's watcher holds none).
        while (drain()) {
        }
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = out_text_;
        result.err = err_text_;
        return result;
    }

private:
    // Reads what is there; true when something was read.
    bool drain() {
        bool any = false;
        for (auto [fd, text] :
             {std::pair{out_.get(), &out_text_}, std::pair{err_.get(), &err_text_}}) {
            char buffer[4096];
            pollfd entry{fd, POLLIN, 0};
            while (poll(&entry, 1, 0) == 1) {
                const ssize_t got = platform::readSome(fd, buffer, sizeof buffer);
                if (got <= 0) break;
                text->append(buffer, static_cast<size_t>(got));
                any = true;
            }
        }
        return any;
    }

    pid_t pid_ = -1;
    bool finished_ = false;
    UniqueFd out_, err_;
    std::string out_text_, err_text_;
};

// The value of a probe's line "KEY VALUE".
std::string probed(const std::string& out, const std::string& key) {
    const std::size_t at = out.find(key + " ");
    if (at == std::string::npos) return "(missing)";
    const std::size_t end = out.find('\n', at);
    return out.substr(at + key.size() + 1, end - at - key.size() - 1);
}

class QirvoRunTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root for cgroups of its own";
        mount_ = cgroupMount();
        if (mount_.empty()) GTEST_SKIP() << "SKIPPED: no cgroup v2 hierarchy";
        named_ = "/qirvo-run-test-" + std::to_string(getpid());
        folder_ = mount_ + named_;
        ASSERT_TRUE(fs::create_directory(folder_) || fs::is_directory(folder_));
        runtime_ = dir_.file("runtime");
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        options_.environment = {{"XDG_RUNTIME_DIR", runtime_},
                                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                {"QIRVO_PROBE", "值 with blanks"}};
    }
    void TearDown() override {
        manager_.reset();
        if (bus_) {
            kill(bus_->pid(), SIGTERM);
            bus_.reset();
        }
        if (folder_.empty()) return;
        // Empty once every run has ended and the watchers have gone.
        EXPECT_TRUE(test::waitUntil([&] {
            std::error_code ignored;
            std::vector<fs::path> folders;
            for (auto it = fs::recursive_directory_iterator(folder_, ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored)) {
                if (it->is_directory()) folders.push_back(it->path());
            }
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
            return rmdir(folder_.c_str()) == 0;
        })) << folder_;
    }

    // A private user bus, with the stand-in user manager on it unless
    // without; its result for the scope's job.
    void startBus(bool withManager = true, const std::string& result = "done") {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0)
            GTEST_SKIP() << "SKIPPED: no dbus-daemon for a private bus";
        bus_ = std::make_unique<test::ChildProcess>(
            Words{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        const std::string address = bus_->readLine();
        ASSERT_FALSE(address.empty()) << "the bus said no address";
        options_.environment["DBUS_SESSION_BUS_ADDRESS"] = address;
        if (!withManager) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        manager_ = std::make_unique<test::ChildProcess>(Words{FAKE_USER_MANAGER, folder_, result});
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_EQ(manager_->readLine(), "ready");
    }

    // The stand-in client; answer, when given, is said at once.
    void listen(std::optional<games::RouteAnswer> answer) {
        auto made =
            games::RouteListener::listen(runtime_ + "/" + std::string(games::kGamesSocketName),
                                         [this, answer](const games::RouteRequest& request) {
                                             requests_.push_back(request);
                                             if (answer) listener_->answer(request.id, *answer);
                                         });
        ASSERT_TRUE(std::holds_alternative<std::unique_ptr<games::RouteListener>>(made));
        listener_ = std::move(std::get<std::unique_ptr<games::RouteListener>>(made));
    }

    // Serves the stand-in client until done() holds.
    template <typename Done>
    bool serveUntil(Done done) {
        return test::waitUntil([&] {
            if (listener_) listener_->process();
            return done();
        });
    }

    Finished run(const Words& arguments) {
        QirvoRun started(arguments, folder_, options_);
        EXPECT_GT(started.pid(), 0);
        if (listener_) serveUntil([&] { return started.ended() || started.programStarted(); });
        return started.finish();
    }

    test::TempDir dir_;
    std::string mount_, named_, folder_, runtime_;
    QirvoRun::Options options_;
    std::unique_ptr<test::ChildProcess> bus_, manager_;
    std::unique_ptr<games::RouteListener> listener_;
    std::vector<games::RouteRequest> requests_;
};

// The whole way: a scope in qirvo-games.slice from the user manager, the
// client asked to route that cgroup, and the program started only once it
// answered, with its arguments and environment as given and nothing of
// qirvo-run's open.
TEST_F(QirvoRunTest, TheGameRunsInItsScopeOnceTheClientHasRoutedIt) {
    startBus();
    if (IsSkipped() || HasFatalFailure()) return;
    listen(std::nullopt);
    QirvoRun started({"--", GAME_PROBE, "--", "two words", "游戏", ""}, folder_, options_);
    ASSERT_TRUE(serveUntil([&] { return !requests_.empty(); }));
    const std::string scope =
        named_ + "/qirvo-games.slice/qirvo-game-" + std::to_string(started.pid()) + ".scope";
    EXPECT_EQ(requests_[0].cgroupPath, scope);
    EXPECT_EQ(requests_[0].peer, started.pid());
    EXPECT_EQ(manager_->readLine(), "scope qirvo-game-" + std::to_string(started.pid()) +
                                        ".scope qirvo-games.slice " +
                                        std::to_string(started.pid()) + " - Qirvo game game_probe");
    // Waiting for the answer, it is still qirvo-run.
    EXPECT_FALSE(started.programStarted());
    EXPECT_EQ(test::taskName(started.pid()), "qirvo-run");
    ASSERT_TRUE(listener_->answer(requests_[0].id, {true, ""}));

    const Finished finished = started.finish();
    EXPECT_EQ(finished.status, 7) << finished.err;
    EXPECT_EQ(probed(finished.out, "cgroup"), scope);
    EXPECT_EQ(probed(finished.out, "args"), "--|two words|游戏|");
    EXPECT_EQ(probed(finished.out, "env"), "值 with blanks");
    EXPECT_EQ(probed(finished.out, "fds"), "0 1 2");
    EXPECT_EQ(finished.err, "");
}

// Whatever keeps the game from being routed, it says why and the game runs.
TEST_F(QirvoRunTest, WhenTheGameIsNotRoutedItSaysWhyAndTheGameRuns) {
    startBus();
    if (IsSkipped() || HasFatalFailure()) return;
    const struct {
        std::optional<games::RouteAnswer> answer;  // nothing: no client at all
        std::string said;
    } cases[] = {
        {std::nullopt,
         "qirvo-run: 加速器未运行，游戏未经加速直接启动 (no client is running: nobody "
         "listens on "},
        {games::RouteAnswer{false, std::string(games::kReasonNotConnected)},
         "qirvo-run: 加速器未连接，游戏未经加速直接启动 (the client is not connected)\n"},
        {games::RouteAnswer{false, std::string(games::kReasonAllMode)},
         "qirvo-run: 当前为“全局加速”模式，游戏不单独加速 (the mode is 全局加速"},
        {games::RouteAnswer{false, games::refusedReason("cgroup \"/x\": no such cgroup")},
         "qirvo-run: 加速器拒绝加速此游戏，游戏未经加速直接启动 (vpn.exe refused it: cgroup "
         "\"/x\": no such cgroup)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        listener_.reset();
        if (c.answer) listen(c.answer);
        const std::size_t asked = requests_.size();
        const Finished finished = run({GAME_PROBE, "x"});
        EXPECT_EQ(finished.status, 7);
        EXPECT_EQ(probed(finished.out, "args"), "x");
        EXPECT_EQ(finished.err.rfind(c.said, 0), 0u) << finished.err;
        EXPECT_EQ(std::count(finished.err.begin(), finished.err.end(), '\n'), 1);
        EXPECT_EQ(requests_.size(), asked + (c.answer ? 1 : 0));
        EXPECT_NE(probed(finished.out, "cgroup").find("/qirvo-games.slice/"), std::string::npos);
    }
}

// A client that takes the request and never answers holds the game up for
// the bound only.
TEST_F(QirvoRunTest, AClientThatDoesNotAnswerHoldsTheGameUpForTheBoundOnly) {
    listen(std::nullopt);
    const Finished finished = run({GAME_PROBE});
    EXPECT_EQ(finished.status, 7);
    EXPECT_EQ(requests_.size(), 1u);
    EXPECT_EQ(finished.err,
              "qirvo-run: 加速器没有应答，游戏未经加速直接启动 (the client did not answer within "
              "5000 ms)\n");
}

// Without a user manager, root makes the game's cgroup under its own (with
// no bus, or a bus that nobody answers for systemd on), and it goes once
// the game has ended.
TEST_F(QirvoRunTest, WithoutAUserManagerRootMakesTheCgroupUnderItsOwn) {
    for (const bool withBus : {false, true}) {
        SCOPED_TRACE(withBus ? "a bus without systemd" : "no bus");
        if (withBus) startBus(false);
        if (IsSkipped() || HasFatalFailure()) return;
        listener_.reset();
        listen(games::RouteAnswer{true, ""});
        const Finished finished = run({GAME_PROBE});
        EXPECT_EQ(finished.status, 7);
        EXPECT_EQ(finished.err, "");
        const std::string cgroup = probed(finished.out, "cgroup");
        EXPECT_EQ(cgroup.rfind(named_ + "/qirvo-game-", 0), 0u) << cgroup;
        ASSERT_FALSE(requests_.empty());
        EXPECT_EQ(requests_.back().cgroupPath, cgroup);
        EXPECT_TRUE(test::waitUntil([&] { return !fs::exists(mount_ + cgroup); })) << cgroup;
    }
}

// Anyone else without a user manager is told that it needs a systemd user
// session, and the game runs where it was started.
TEST_F(QirvoRunTest, NobodyWithoutAUserSessionIsToldAndTheGameRuns) {
    listen(games::RouteAnswer{true, ""});
    options_.asNobody = true;
    options_.environment["XDG_RUNTIME_DIR"] = std::nullopt;
    const Finished finished = run({GAME_PROBE});
    EXPECT_EQ(finished.status, 7) << finished.err;
    EXPECT_EQ(probed(finished.out, "cgroup"), named_);
    EXPECT_EQ(
        finished.err.rfind("qirvo-run: 需要 systemd 用户会话才能单独加速游戏，游戏未经加速直接启动 "
                           "(a game's own cgroup needs a systemd user session: ",
                           0),
        0u)
        << finished.err;
    EXPECT_TRUE(requests_.empty());
}

// A scope systemd does not start: said, and the game runs unrouted.
TEST_F(QirvoRunTest, AScopeThatFailsIsSaidAndTheGameRuns) {
    startBus(true, "failed");
    if (IsSkipped() || HasFatalFailure()) return;
    listen(games::RouteAnswer{true, ""});
    const Finished finished = run({GAME_PROBE});
    EXPECT_EQ(finished.status, 7);
    EXPECT_EQ(finished.err,
              "qirvo-run: 无法为游戏建立单独的 cgroup，游戏未经加速直接启动 (systemd: the scope's "
              "job ended \"failed\")\n");
    EXPECT_EQ(probed(finished.out, "cgroup"), named_);
    EXPECT_TRUE(requests_.empty());
}

// A program that cannot run gets no scope and no route: the shells' codes.
TEST_F(QirvoRunTest, AProgramThatCannotRunIsAnError) {
    startBus();
    if (IsSkipped() || HasFatalFailure()) return;
    listen(games::RouteAnswer{true, ""});
    const std::string plain = dir_.file("plain");
    { std::ofstream(plain) << "text\n"; }
    const struct {
        Words arguments;
        int status;
        std::string said;
    } cases[] = {
        {{"qirvo-no-such-game"},
         127,
         "qirvo-run: 找不到程序 qirvo-no-such-game (not found on PATH)\n"},
        {{"--", dir_.file("missing")},
         127,
         "qirvo-run: 找不到程序 " + dir_.file("missing") + " (no such file)\n"},
        {{plain}, 126, "qirvo-run: 无法运行程序 " + plain + " (not executable)\n"},
        {{runtime_}, 126, "qirvo-run: 无法运行程序 " + runtime_ + " (a folder)\n"},
        {{}, 2, "用法: qirvo-run [--] 程序 [参数…]"},
        {{"--unknown", GAME_PROBE}, 2, "用法: qirvo-run [--] 程序 [参数…]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        const Finished finished = run(c.arguments);
        EXPECT_EQ(finished.status, c.status);
        EXPECT_EQ(finished.err.rfind(c.said, 0), 0u) << finished.err;
        EXPECT_EQ(finished.out, "");
    }
    EXPECT_TRUE(requests_.empty());
}

}  // namespace
