// What qirvo-run costs a game's start, side by side with its anchor, the
// program started directly: the time from the start to the program's end,
// the program being /bin/true, so the difference is qirvo-run's part before
// the exec. The client stands in on the games socket and answers at once.
// Run by hand, as root (cgroups of its own), not a test:
//   build/bin/qirvo_run_benchmark --benchmark_repetitions=9
//       --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "games/route_listener.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo;
using Words = std::vector<std::string>;

std::string cgroupMount() {
    for (const char* mount : {"/sys/fs/cgroup/unified", "/sys/fs/cgroup"}) {
        if (fs::exists(std::string(mount) + "/cgroup.procs")) return mount;
    }
    return {};
}

// Where the runs happen: a cgroup of the benchmark's own, a runtime folder
// for the games socket, and what the case adds.
struct Stage {
    test::TempDir dir;
    std::string cgroup = cgroupMount() + "/qirvo-run-bench-" + std::to_string(getpid());
    std::string runtime = dir.file("runtime");
    std::optional<std::string> busAddress;
    std::unique_ptr<test::ChildProcess> bus, manager;
    std::unique_ptr<games::RouteListener> listener;

    Stage() {
        fs::create_directory(cgroup);
        mkdir(runtime.c_str(), 0700);
    }
    ~Stage() {
        listener.reset();
        manager.reset();
        bus.reset();
        test::waitUntil([&] {
            std::vector<fs::path> folders;
            std::error_code ignored;
            for (auto it = fs::recursive_directory_iterator(cgroup, ignored);
                 it != fs::recursive_directory_iterator(); it.increment(ignored))
                folders.push_back(it->path());
            for (auto it = folders.rbegin(); it != folders.rend(); ++it) rmdir(it->c_str());
            return rmdir(cgroup.c_str()) == 0;
        });
    }

    bool startClient() {
        auto made = games::RouteListener::listen(runtime + "/qirvo-games",
                                                 [this](const games::RouteRequest& request) {
                                                     listener->answer(request.id, {true, ""});
                                                 });
        if (!std::holds_alternative<std::unique_ptr<games::RouteListener>>(made)) return false;
        listener = std::move(std::get<std::unique_ptr<games::RouteListener>>(made));
        return true;
    }

    bool startUserManager() {
        bus = std::make_unique<test::ChildProcess>(
            Words{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        busAddress = bus->readLine();
        if (busAddress->empty()) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", busAddress->c_str(), 1);
        manager = std::make_unique<test::ChildProcess>(Words{FAKE_USER_MANAGER, cgroup});
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        return manager->readLine() == "ready";
    }

    // One start of argv in the cgroup, served until it ends.
    bool runOnce(Words argv) {
        const pid_t child = fork();
        if (child == 0) {
            const int procs = open((cgroup + "/cgroup.procs").c_str(), O_WRONLY);
            const std::string self = std::to_string(getpid());
            if (procs < 0 || write(procs, self.data(), self.size()) < 0) _exit(120);
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            if (busAddress) {
                setenv("DBUS_SESSION_BUS_ADDRESS", busAddress->c_str(), 1);
            } else {
                unsetenv("DBUS_SESSION_BUS_ADDRESS");
            }
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            std::vector<char*> vector;
            for (std::string& word : argv) vector.push_back(word.data());
            vector.push_back(nullptr);
            execv(vector[0], vector.data());
            _exit(122);
        }
        const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
        for (;;) {
            pollfd entries[2] = {{ended, POLLIN, 0}, {listener ? listener->fd() : -1, POLLIN, 0}};
            poll(entries, 2, -1);
            if (listener) listener->process();
            if (entries[0].revents != 0) break;
        }
        close(ended);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

void run(benchmark::State& state, Stage& stage, const Words& argv) {
    for (auto _ : state) {
        if (!stage.runOnce(argv)) {
            state.SkipWithError("the run failed");
            return;
        }
    }
}

bool canRun(benchmark::State& state) {
    if (geteuid() != 0 || cgroupMount().empty()) {
        state.SkipWithError("needs root and a cgroup v2 hierarchy");
        return false;
    }
    return true;
}

// The anchor: the program started directly, in the same way.
void BM_ProgramDirectly(benchmark::State& state) {
    if (!canRun(state)) return;
    Stage stage;
    run(state, stage, {"/bin/true"});
}

// Root without a user manager: qirvo-run makes the cgroup itself.
void BM_QirvoRunOwnCgroup(benchmark::State& state) {
    if (!canRun(state)) return;
    Stage stage;
    if (!stage.startClient()) return state.SkipWithError("no stand-in client");
    run(state, stage, {QIRVO_RUN, "/bin/true"});
}

// The usual way: a scope from the (stand-in) user manager over a private bus.
void BM_QirvoRunUserScope(benchmark::State& state) {
    if (!canRun(state)) return;
    Stage stage;
    if (!stage.startClient() || !stage.startUserManager())
        return state.SkipWithError("no stand-in client or user manager");
    run(state, stage, {QIRVO_RUN, "/bin/true"});
}

// No client running: the route is not asked for long.
void BM_QirvoRunNoClient(benchmark::State& state) {
    if (!canRun(state)) return;
    Stage stage;
    run(state, stage, {QIRVO_RUN, "/bin/true"});
}

BENCHMARK(BM_ProgramDirectly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QirvoRunOwnCgroup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QirvoRunUserScope)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QirvoRunNoClient)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
