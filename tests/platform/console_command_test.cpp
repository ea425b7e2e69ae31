/*
 * Tests RunConsoleCommand, which runs a command line and reports whether a given word appeared in
 * the program's output. The fixture writes small shell scripts into a temporary folder used as
 * programDir and collects every message shown. The parameterised cases look for the word on stdout
 * or stderr, across read cuts and separate writes, case-sensitively, and never through bytes left
 * over from an earlier read. The other tests cover lookup in the client's folder before PATH,
 * programs that cannot start, a pipe that cannot be made, and programs ended at the time limit.
 */
#include "platform/console_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::platform;
using namespace std::chrono_literals;
using qirvo::test::TempDir;

// A client folder holding small console programs (shell scripts).
class ConsoleCommandTest : public testing::Test {
protected:
    void SetUp() override {
        // The trailing slash matters: the expected $0 below is programDir followed directly by the
        // program's name.
        setup_.programDir = dir_.path().string() + "/";
        setup_.readPause = 0ms;
        setup_.showMessage = [this](const std::string& message) { messages_.push_back(message); };
    }

    void writeProgram(const std::string& name, const std::string& body) {
        const std::string path = dir_.file(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        // Made executable, so the script runs as a program; one test below puts it back to 0644 so
        // that it cannot start.
        chmod(path.c_str(), 0755);
    }

    TempDir dir_;
    ConsoleCommandSetup setup_;
    std::vector<std::string> messages_;
};

struct OutputCase {
    const char* name;
    const char* body;  // the program's script
    bool seen;         // whether "successfully" counts as seen
};

class ConsoleOutputTest : public ConsoleCommandTest,
                          public testing::WithParamInterface<OutputCase> {};

TEST_P(ConsoleOutputTest, ReportsWhetherTheWordAppearedAnywhereInTheOutput) {
    writeProgram("tool.exe", GetParam().body);
    EXPECT_EQ(RunConsoleCommand("tool.exe install x", "successfully", setup_), GetParam().seen);
    // Neither finding the word nor missing it shows a message.
    EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ConsoleOutputTest,
    testing::Values(
        OutputCase{"Present", "echo 'Driver installed successfully.'", true},
        OutputCase{"OnStandardError", "echo starting; echo 'done successfully' >&2", true},
        OutputCase{"Absent", "echo 'Driver installation failed.'; exit 1", false},
        OutputCase{"OtherCapitals", "echo 'Installed Successfully'", false},
        OutputCase{"Nothing", "exit 0", false},
        // One write of 4103 bytes (cat's): the first read takes 4095 and
        // cuts the word after "succe".
        OutputCase{"CutByTheReadLimit",
                   "x=$(printf '%4090s' '' | tr ' ' x); f=$(dirname \"$0\")/out; "
                   "echo \"${x}successfully\" > \"$f\"; cat \"$f\"",
                   true},
        OutputCase{"SplitAcrossTwoWrites", "printf 'install succ'; sleep 0.3; echo essfully", true},
        // A short read after a longer one must not meet that one's bytes
        // left behind it: "successful" then "ly" reads as "successfully"
        // only in a buffer nobody cleared.
        OutputCase{"NoMatchFromStaleBytes", "printf 0123456789ly; sleep 0.3; printf successful",
                   false},
        OutputCase{"AfterANulByte", "printf 'a\\000b '; echo successfully", true}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

TEST_F(ConsoleCommandTest, RunsTheWordsOfTheLineInTheClientsFolderFirst) {
    // A program of the same name on PATH must not win over the client's.
    TempDir pathDir;
    const std::string elsewhere = pathDir.file("tapinstall.exe");
    std::ofstream(elsewhere) << "#!/bin/sh\necho wrong one successfully\n";
    chmod(elsewhere.c_str(), 0755);
    // Putting pathDir first on PATH gives a same-name program the best chance to win; PATH is
    // restored right after the run.
    const std::string oldPath = getenv("PATH");
    setenv("PATH", (pathDir.path().string() + ":" + oldPath).c_str(), 1);
    writeProgram("tapinstall.exe",
                 "for a in \"$0\" \"$@\"; do echo \"$a\" >> args.txt; done; pwd > cwd.txt");

    TempDir workDir;
    {
        // The guard is scoped, so the working directory is back before the checks read files from
        // workDir.
        qirvo::test::CurrentDirGuard inWorkDir(workDir.path());
        RunConsoleCommand("tapinstall.exe install \"Oem Win2k.inf\" tap0901", "x", setup_);
    }
    setenv("PATH", oldPath.c_str(), 1);

    // $0 is the full path inside programDir, and the quoted "Oem Win2k.inf" arrives as a single
    // argument.
    EXPECT_EQ(qirvo::test::fileContents(workDir.file("args.txt")),
              setup_.programDir + "tapinstall.exe\ninstall\nOem Win2k.inf\ntap0901\n");
    // It runs in the client's current directory, not its program folder.
    EXPECT_EQ(qirvo::test::fileContents(workDir.file("cwd.txt")), workDir.path().string() + "\n");
}

TEST_F(ConsoleCommandTest, FindsAProgramOnPath) {
    // sh is not in the client's folder, so it is found on PATH; the quoted text reaches it as one
    // argument.
    EXPECT_TRUE(RunConsoleCommand("sh -c \"echo it went successfully\"", "successfully", setup_));
}

TEST_F(ConsoleCommandTest, AProgramThatCannotStartIsReported) {
    writeProgram("not-executable.exe", "echo successfully");
    chmod(dir_.file("not-executable.exe").c_str(), 0644);
    // Empty and blank lines fail the same way as a missing or non-executable program, with the
    // same single message.
    for (const std::string line : {"missing.exe install x", "not-executable.exe", "", "  "}) {
        messages_.clear();
        EXPECT_FALSE(RunConsoleCommand(line, "successfully", setup_)) << line;
        EXPECT_EQ(messages_, std::vector<std::string>{"Error on CreateProcess()"}) << line;
    }
}

TEST_F(ConsoleCommandTest, NoChannelIsReported) {
    // With no descriptor left the channel cannot be made; tried in a child
    // so this process keeps its own limit.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<std::string> seen;
        ConsoleCommandSetup setup;
        setup.showMessage = [&seen](const std::string& message) { seen.push_back(message); };
        // A limit of 3 leaves no descriptors beyond stdin, stdout and stderr, so the pipe cannot
        // be created.
        rlimit none{3, 3};
        setrlimit(RLIMIT_NOFILE, &none);
        const bool result = RunConsoleCommand("sh -c true", "x", setup);
        // The child exits 0 only if the call returned false and exactly the CreatePipe message,
        // with its own capitalisation, was shown.
        _exit(!result && seen == std::vector<std::string>{"Error On CreatePipe()"} ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct HangCase {
    const char* name;
    const char* body;
};

class ConsoleHangTest : public ConsoleCommandTest, public testing::WithParamInterface<HangCase> {};

TEST_P(ConsoleHangTest, IsEndedAtTheTimeLimit) {
    // The script stores its pid beside itself. exec keeps that pid for the sleep, so the pid file
    // names the process that must be ended.
    writeProgram("hang.exe",
                 std::string("echo $$ > \"$(dirname \"$0\")/pid\"; ") + GetParam().body);
    setup_.timeLimit = 500ms;
    const auto start = std::chrono::steady_clock::now();
    // The result is true because "working" was printed before the hang; the time limit does not
    // make the call fail.
    EXPECT_TRUE(RunConsoleCommand("hang.exe", "working", setup_));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 500ms);
    EXPECT_LT(took, 20s);
    const pid_t pid = std::stoi(qirvo::test::fileContents(dir_.file("pid")));
    // kill with signal 0 fails only once the process no longer exists, so a zombie left
    // uncollected would fail this check.
    EXPECT_EQ(kill(pid, 0), -1);  // ended and collected
    EXPECT_TRUE(messages_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ConsoleHangTest,
    testing::Values(HangCase{"NeverClosesItsOutput", "echo working; exec sleep 600"},
                    HangCase{"LingersAfterClosingIt",
                             "echo working; exec sleep 600 >/dev/null 2>&1"}),
    [](const testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

}  // namespace
