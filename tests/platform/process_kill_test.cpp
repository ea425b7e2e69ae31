#include "platform/process_kill.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::test::ChildProcess;

class KillProcessByNameTest : public testing::Test {
protected:
    // A copy of sleep under the given file name, started and waiting.
    std::unique_ptr<ChildProcess> startAs(const std::string& fileName) {
        const std::string path = folder_ + "/" + fileName;
        fs::copy_file("/bin/sleep", path);
        return std::make_unique<ChildProcess>(std::vector<std::string>{path, "60"});
    }

    // A shell script under the given file name: its task carries the
    // script's name, not the shell's.
    std::unique_ptr<ChildProcess> startScriptAs(const std::string& fileName) {
        const std::string path = folder_ + "/" + fileName;
        std::ofstream(path) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
        fs::permissions(path, fs::perms::owner_all);
        return std::make_unique<ChildProcess>(std::vector<std::string>{path});
    }

    static bool killedBySignal(ChildProcess& child) {
        const int status = child.wait();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
};

TEST_F(KillProcessByNameTest, EndsExactNameOnlyCaseSensitive) {
    auto lower = startAs("vpn.exe");
    auto capital = startAs("Vpn.exe");
    auto other = startAs("openvpn.exe");
    usleep(100 * 1000);

    qirvo::platform::KillProcessByName("vpn.exe");

    EXPECT_TRUE(killedBySignal(*lower));
    usleep(100 * 1000);
    EXPECT_TRUE(capital->running());
    EXPECT_TRUE(other->running());
}

TEST_F(KillProcessByNameTest, EndsEveryProcessOfTheName) {
    auto script = startScriptAs("openvpn.exe");
    auto binary = startAs("openvpn.exe.copy");
    usleep(200 * 1000);

    qirvo::platform::KillProcessByName("openvpn.exe");

    EXPECT_TRUE(killedBySignal(*script));
    EXPECT_TRUE(binary->running());  // its file name was openvpn.exe.copy
}

TEST_F(KillProcessByNameTest, LongNamesMustMatchBeyondTheKernelsFifteenBytes) {
    auto exact = startAs("tunnel-service-one.exe");
    auto sameStart = startAs("tunnel-service-two.exe");
    usleep(100 * 1000);

    qirvo::platform::KillProcessByName("tunnel-service-one.exe");

    EXPECT_TRUE(killedBySignal(*exact));
    EXPECT_TRUE(sameStart->running());
}

TEST_F(KillProcessByNameTest, NoMatchAndEmptyNameDoNothing) {
    auto child = startAs("vpn.exe");
    usleep(100 * 1000);
    qirvo::platform::KillProcessByName("no-such-program");
    qirvo::platform::KillProcessByName("");
    usleep(100 * 1000);
    EXPECT_TRUE(child->running());
}

}  // namespace
