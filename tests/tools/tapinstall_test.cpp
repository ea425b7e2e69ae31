// The driver installers, run as the client runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

// Result of one shell command. exitCode stays -1 when the pipe cannot be opened or the shell did
// not exit normally.
struct ShellRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

ShellRun runShell(const std::string& command) {
    ShellRun run;
    // Appending 2>&1 sends the error stream into the same pipe, so usage lines and failures
    // written there are found in output.
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[512];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, got);
    // pclose is called only after fread returns 0, so all output is collected before waiting on
    // the shell.
    const int status = pclose(pipe);
    // A death by signal maps to -1, which never equals the 0, 2 or 3 the tests expect.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The single quotes keep the installer path one shell word even if it holds spaces.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

bool seesSuccess(const ShellRun& run) {
    // Success is judged only by the word 'successfully' in the output, apart from the exit code,
    // so tests can also assert that it is absent.
    return run.output.find("successfully") != std::string::npos;
}

// The parameter is the path of the installer binary under test.
class TapInstallTest : public testing::TestWithParam<const char*> {};

// Each command line is wrong: no arguments, too few, too many, or the verb in capitals. Each must
// exit 2, print a usage line with ' install INF HWID' and never report success.
TEST_P(TapInstallTest, RefusesAnyOtherCommandLineWithAUsageLine) {
    for (const std::string arguments :
         {"", "install", "install OemWin2k.inf", "remove OemWin2k.inf tap0901",
          "install OemWin2k.inf tap0901 extra", "INSTALL OemWin2k.inf tap0901"}) {
        const ShellRun run = runShell(quoted(GetParam()) + " " + arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        EXPECT_NE(run.output.find(" install INF HWID"), std::string::npos) << run.output;
        EXPECT_FALSE(seesSuccess(run)) << arguments;
    }
}

TEST_P(TapInstallTest, FindsTheDeviceThatIsThere) {
    // Opening the device first tells whether this machine has one. Without it the test skips
    // rather than have the installer create a node on the real system.
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "SKIPPED: /dev/net/tun cannot be opened here";
    close(fd);
    const ShellRun run = runShell(quoted(GetParam()) + " install OemWin2k.inf tap0901");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(seesSuccess(run)) << run.output;
}

// Runs script in a mount namespace of its own where /dev/net is an empty
// folder, so the installer finds no device and the machine's stays as it is.
// Nothing when such a namespace cannot be made here.
std::optional<ShellRun> inEmptyDevNet(const std::string& script) {
    // This trial only mounts and echoes, and proves that unshare and the tmpfs mount work here.
    // Any other exit code or output means the real script could not run isolated, so nothing is
    // returned.
    const ShellRun probe = runShell(
        "unshare --mount --propagation private sh -c "
        "'mount -t tmpfs -o mode=755 tmpfs /dev/net && echo ready'");
    if (probe.exitCode != 0 || probe.output != "ready\n") return std::nullopt;
    // The script is spliced inside the single-quoted sh -c argument, so callers quote within it
    // with double quotes only.
    return runShell(
        "unshare --mount --propagation private sh -c "
        "'mount -t tmpfs -o mode=755 tmpfs /dev/net && " +
        script + "'");
}

// The script prints the installer's exit code and then stats the node. In 'character special file
// a:c8 666', %t:%T are major and minor numbers in hex (10:200), and 666 lets everyone read and
// write.
TEST_P(TapInstallTest, CreatesAMissingDeviceThatThenOpens) {
    const auto run = inEmptyDevNet(quoted(GetParam()) +
                                   " install OemWin2k.inf tap0901; echo exit $?; "
                                   "stat -c \"%F %t:%T %a\" /dev/net/tun");
    if (!run) GTEST_SKIP() << "SKIPPED: no private mount namespace with a fresh /dev/net here";
    EXPECT_NE(run->output.find("Creating /dev/net/tun"), std::string::npos) << run->output;
    EXPECT_TRUE(seesSuccess(*run)) << run->output;
    EXPECT_NE(run->output.find("exit 0\ncharacter special file a:c8 666\n"), std::string::npos)
        << run->output;
}

TEST_P(TapInstallTest, WithoutTheRightSaysSoAndFails) {
    // setpriv drops to uid and gid 65534 with no supplementary groups, so the installer may not
    // make the node. It must ask to be run as root, exit 3 and leave /dev/net/tun absent.
    const auto run = inEmptyDevNet(
        "setpriv --reuid=65534 --regid=65534 --clear-groups " + quoted(GetParam()) +
        " install OemWin2k.inf tap0901; echo exit $?; test -e /dev/net/tun || echo no device");
    if (!run) GTEST_SKIP() << "SKIPPED: no private mount namespace with a fresh /dev/net here";
    EXPECT_FALSE(seesSuccess(*run)) << run->output;
    EXPECT_NE(run->output.find("run the installer as root"), std::string::npos) << run->output;
    EXPECT_NE(run->output.find("exit 3\nno device\n"), std::string::npos) << run->output;
}

// The binary paths come from the TAPINSTALL and TAPINSTALL64 macros. The name generator maps the
// parameter index to a readable suffix instead of a path.
INSTANTIATE_TEST_SUITE_P(Installers, TapInstallTest, testing::Values(TAPINSTALL, TAPINSTALL64),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("Tapinstall")
                                                    : std::string("Tapinstall64");
                         });

}  // namespace
