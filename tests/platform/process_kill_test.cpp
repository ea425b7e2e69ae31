#include "platform/process_kill.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using qirvo::test::ChildProcess;

class KillProcessByNameTest : public testing::Test {
protected:
    // A copy of sleep under the given file name, started and waiting.
    std::unique_ptr<ChildProcess> startAs(const std::string& fileName) {
        const std::string path = folder_ + "/" + fileName;
        fs::copy_file("/bin/sleep", path);
        return shownAs(std::make_unique<ChildProcess>(std::vector<std::string>{path, "60"}),
                       fileName);
    }

    // A shell script under the given file name: its task carries the
    // script's name, not the shell's.
    std::unique_ptr<ChildProcess> startScriptAs(const std::string& fileName) {
        const std::string path = folder_ + "/" + fileName;
        std::ofstream(path) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
        fs::permissions(path, fs::perms::owner_all);
        return shownAs(std::make_unique<ChildProcess>(std::vector<std::string>{path}), fileName);
    }

    // The child once the kernel shows it under its program's name.
    static std::unique_ptr<ChildProcess> shownAs(std::unique_ptr<ChildProcess> child,
                                                 const std::string& fileName) {
        const pid_t pid = child->pid();
        EXPECT_TRUE(qirvo::test::waitUntil(
            [&] { return qirvo::test::taskName(pid) == fileName.substr(0, 15); }))
            << fileName;
        return child;
    }

    static bool killedBySignal(ChildProcess& child) {
        const int status = child.wait();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // True when the child was not ended by the call before: ended now with
    // SIGTERM, it reports SIGTERM, whereas a SIGKILL sent earlier would
    // already have decided its end.
    static bool survived(ChildProcess& child) {
        kill(child.pid(), SIGTERM);
        const int status = child.wait();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
};

TEST_F(KillProcessByNameTest, EndsExactNameOnlyCaseSensitive) {
    auto lower = startAs("vpn.exe");
    auto capital = startAs("Vpn.exe");
    auto other = startAs("openvpn.exe");

    qirvo::platform::KillProcessByName("vpn.exe");

    EXPECT_TRUE(killedBySignal(*lower));
    EXPECT_TRUE(survived(*capital));
    EXPECT_TRUE(survived(*other));
}

TEST_F(KillProcessByNameTest, EndsEveryProcessOfTheName) {
    auto script = startScriptAs("openvpn.exe");
    auto binary = startAs("openvpn.exe.copy");

    qirvo::platform::KillProcessByName("openvpn.exe");

    EXPECT_TRUE(killedBySignal(*script));
    EXPECT_TRUE(survived(*binary));  // its file name was openvpn.exe.copy
}

TEST_F(KillProcessByNameTest, LongNamesMustMatchBeyondTheKernelsFifteenBytes) {
    auto exact = startAs("tunnel-service-one.exe");
    auto sameStart = startAs("tunnel-service-two.exe");

    qirvo::platform::KillProcessByName("tunnel-service-one.exe");

    EXPECT_TRUE(killedBySignal(*exact));
    EXPECT_TRUE(survived(*sameStart));
}

TEST_F(KillProcessByNameTest, NoMatchAndEmptyNameDoNothing) {
    auto child = startAs("vpn.exe");
    qirvo::platform::KillProcessByName("no-such-program");
    qirvo::platform::KillProcessByName("");
    EXPECT_TRUE(survived(*child));
}

}  // namespace
