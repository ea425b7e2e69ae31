/*
 * Tests starting child processes and the channels used to talk to them. Message channels deliver
 * each write as one read; output channels carry a child's output and errors back and end in a
 * zero-length read once every writing end is closed. Process::start takes a ProcessStart request
 * and returns nullptr when the program cannot run; the tests check the descriptors, folder,
 * session and parent-death signal the child gets, and how exitCode, waitForExit and terminate
 * report and end it. Tests close their copy of the child's end, theirs, right after starting,
 * since output only ends when no process holds it.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/io_channel.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::platform;

// Loops until readSome returns zero or less, so it returns only once every writer has closed its
// end or a read fails.
std::string readAll(int fd) {
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = readSome(fd, buffer, sizeof buffer)) > 0) text.append(buffer, n);
    return text;
}

// Runs script through /bin/sh -c with standard error joined to standard output; the tests pass -1
// for streams they do not need.
std::unique_ptr<Process> startShell(const std::string& script, int in, int out,
                                    const std::string& workDir = {}) {
    ProcessStart request;
    request.program = "/bin/sh";
    // The first argument is the program's own name, given apart from the path in program.
    request.arguments = {"sh", "-c", script};
    request.workDir = workDir;
    request.standardInput = in;
    request.standardOutput = out;
    request.standardError = out;
    return Process::start(request);
}

// Three back-to-back writes arrive as three reads, none merged, so message boundaries are kept.
TEST(MessageChannelTest, TwoBackToBackWritesArriveAsTwoReads) {
    auto channel = makeMessageChannel();
    ASSERT_TRUE(channel);
    ASSERT_TRUE(writeMessage(channel->ours.get(), "alice", 5));
    ASSERT_TRUE(writeMessage(channel->ours.get(), "\n", 1));
    ASSERT_TRUE(writeMessage(channel->ours.get(), "secret", 6));
    char buffer[256];
    EXPECT_EQ(std::string(buffer, readSome(channel->theirs.get(), buffer, sizeof buffer)), "alice");
    EXPECT_EQ(std::string(buffer, readSome(channel->theirs.get(), buffer, sizeof buffer)), "\n");
    EXPECT_EQ(std::string(buffer, readSome(channel->theirs.get(), buffer, sizeof buffer)),
              "secret");
}

TEST(MessageChannelTest, WritingToAGoneReaderFailsWithoutKillingUs) {
    auto channel = makeMessageChannel();
    ASSERT_TRUE(channel);
    channel->theirs.reset();
    EXPECT_FALSE(writeMessage(channel->ours.get(), "x", 1));  // no SIGPIPE
}

TEST(ProcessTest, ChildGetsBothChannelsAndTheFolderAndOutputEndsWithIt) {
    auto input = makeMessageChannel();
    auto output = makeOutputChannel();
    ASSERT_TRUE(input && output);
    const std::string folder = fs::temp_directory_path();
    // dd makes one read, as a message reader must: a shorter read would
    // drop the rest of the message.
    auto child = startShell("dd bs=256 count=1 2>/dev/null; echo \" in $(pwd)\"; echo oops >&2",
                            input->theirs.get(), output->theirs.get(), folder);
    ASSERT_TRUE(child);
    // Our copies of the child's ends are closed so that readAll sees end of file when the child
    // exits.
    input->theirs.reset();
    output->theirs.reset();
    ASSERT_TRUE(writeMessage(input->ours.get(), "hello", 5));
    // The message, the folder printed by pwd and the standard error line all arrive through one
    // output channel, in that order.
    EXPECT_EQ(readAll(output->ours.get()), "hello in " + folder + "\noops\n");
}

TEST(ProcessTest, ReportsStillActiveThenTheExitCode) {
    auto child = startShell("sleep 5; exit 3", -1, -1);
    ASSERT_TRUE(child);
    uint32_t code = 0;
    // exitCode succeeds while the child still runs and reports kStillActive.
    ASSERT_TRUE(child->exitCode(code));
    EXPECT_EQ(code, kStillActive);
    // Terminating with kStillActive as the code makes that the reported code, so kStillActive
    // alone does not prove the child is still running.
    EXPECT_TRUE(child->terminate(kStillActive));
    ASSERT_TRUE(child->exitCode(code));
    EXPECT_EQ(code, kStillActive);  // the code given to terminate
    // Terminating a child that has already ended fails.
    EXPECT_FALSE(child->terminate(1));

    auto quick = startShell("exit 3", -1, -1);
    ASSERT_TRUE(quick);
    // quick may still be running at the first check, so the test polls until its code changes.
    EXPECT_TRUE(qirvo::test::waitUntil(
        [&] { return quick->exitCode(code) && code != kStillActive; }));
    EXPECT_EQ(code, 3u);
}

TEST(ProcessTest, WaitForExitReturnsAsTheProgramEndsOrAtItsBound) {
    auto running = startShell("exec sleep 10", -1, -1);
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->waitForExit(std::chrono::milliseconds(100)));
    running->terminate(1);

    // Ends a little later: the wait returns with it, long before its bound,
    // and has collected the exit.
    auto soon = startShell("sleep 0.2; exit 4", -1, -1);
    ASSERT_TRUE(soon);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(soon->waitForExit(std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // kill with signal 0 only checks that the pid exists; its failure shows waitForExit reaped the
    // child.
    EXPECT_NE(kill(soon->pid(), 0), 0);  // collected: no zombie is left
    uint32_t code = 0;
    ASSERT_TRUE(soon->exitCode(code));
    EXPECT_EQ(code, 4u);
}

TEST(ProcessTest, OurEndsAreNotInheritedByOtherChildren) {
    auto output = makeOutputChannel();
    ASSERT_TRUE(output);
    auto writer = startShell("echo done", -1, output->theirs.get());
    ASSERT_TRUE(writer);
    output->theirs.reset();
    // Started while both ends of the channel are open in this process.
    auto bystander = startShell("sleep 5", -1, -1);
    ASSERT_TRUE(bystander);
    EXPECT_EQ(readAll(output->ours.get()), "done\n");  // would block if inherited
    bystander->terminate(0);
}

TEST(ProcessTest, ChildrenGetOnlyTheirStandardDescriptors) {
    // Even a descriptor opened without close-on-exec (as a library might)
    // stays ours; a new session has no terminal.
    int plain[2];
    // pipe() sets no close-on-exec flag, so only Process::start can keep these descriptors from
    // the child.
    ASSERT_EQ(pipe(plain), 0);
    auto output = makeOutputChannel();
    ASSERT_TRUE(output);
    ProcessStart request;
    request.program = "/bin/sh";
    // The script lists its own open descriptors, then splits its /proc stat line and prints field
    // 7, tty_nr.
    request.arguments = {"sh", "-c",
                         "ls /proc/$$/fd; read -r s < /proc/$$/stat; set -- $s; echo $7"};
    request.standardOutput = output->theirs.get();
    request.newSession = true;
    auto child = Process::start(request);
    ASSERT_TRUE(child);
    output->theirs.reset();
    EXPECT_EQ(readAll(output->ours.get()), "0\n1\n2\n0\n");  // tty_nr 0: none
    close(plain[0]);
    close(plain[1]);
}

TEST(ProcessTest, ShutdownReadingWakesABlockedReader) {
    auto output = makeOutputChannel();
    ASSERT_TRUE(output);
    ssize_t got = 1;
    // The reader publishes its kernel thread id so its state can be read under /proc/self/task.
    std::atomic<pid_t> readerTid{0};
    std::thread reader([&] {
        readerTid = static_cast<pid_t>(syscall(SYS_gettid));
        char c;
        got = readSome(output->ours.get(), &c, 1);
    });
    // Shut down only once the reader sleeps in its read.
    ASSERT_TRUE(qirvo::test::waitUntil([&] {
        return readerTid != 0 &&
               qirvo::test::kernelState("/proc/self/task/" + std::to_string(readerTid)) == 'S';
    }));
    // The write end theirs is still open, so the read that returns 0 was woken by shutdownReading,
    // not by end of file.
    shutdownReading(output->ours.get());
    reader.join();
    EXPECT_EQ(got, 0);
}

TEST(ProcessTest, AProgramThatCannotRunIsReported) {
    ProcessStart request;
    request.arguments = {"vpn.exe"};
    // Failures must be reported both without a parent death signal and with one.
    for (const int deathSignal : {0, SIGTERM}) {
        request.parentDeathSignal = deathSignal;
        request.workDir.clear();
        // A missing file, a file that cannot be executed and an empty path all give nullptr, as
        // does a missing working folder below.
        for (const std::string program : {"/nonexistent/vpn.exe", "/etc/hostname", ""}) {
            request.program = program;
            EXPECT_EQ(Process::start(request), nullptr) << program << " " << deathSignal;
        }
        request.program = "/bin/true";
        request.workDir = "/nonexistent-folder";
        EXPECT_EQ(Process::start(request), nullptr) << deathSignal;
    }
}

TEST(ProcessTest, WithAParentDeathSignalTheChildStillGetsChannelsAndFolder) {
    auto output = makeOutputChannel();
    ASSERT_TRUE(output);
    const std::string folder = fs::temp_directory_path();
    ProcessStart request;
    request.program = "/bin/sh";
    request.arguments = {"sh", "-c", "echo \"in $(pwd)\"; echo oops >&2; exit 4"};
    request.workDir = folder;
    request.standardOutput = output->theirs.get();
    request.standardError = output->theirs.get();
    request.parentDeathSignal = SIGTERM;
    auto child = Process::start(request);
    ASSERT_TRUE(child);
    output->theirs.reset();
    EXPECT_EQ(readAll(output->ours.get()), "in " + folder + "\noops\n");
    uint32_t code = kStillActive;
    // Polls every 10 ms for up to 5 s until the code leaves kStillActive.
    for (int i = 0; i < 500 && child->exitCode(code) && code == kStillActive; ++i) usleep(10000);
    EXPECT_EQ(code, 4u);
}

TEST(ProcessTest, AChildGivenAParentDeathSignalEndsWithItsParentEvenAfterSigkill) {
    auto output = makeOutputChannel();
    ASSERT_TRUE(output);
    // The parent: a forked copy of this test that starts the child and
    // then waits to be killed.
    const pid_t parent = fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ProcessStart request;
        request.program = "/bin/sh";
        request.arguments = {"sh", "-c", "echo started; exec sleep 60"};
        request.standardOutput = output->theirs.get();
        // SIGKILL as the death signal cannot be caught or ignored by the grandchild.
        request.parentDeathSignal = SIGKILL;
        auto child = Process::start(request);
        // _exit keeps the forked copy from running the test program's exit handlers and
        // destructors.
        if (!child) _exit(1);
        // Sleeps until a signal arrives; only the SIGKILL sent below ends it.
        pause();
        _exit(0);
    }
    output->theirs.reset();
    char buffer[16];
    ASSERT_EQ(std::string(buffer, readSome(output->ours.get(), buffer, sizeof buffer)),
              "started\n");
    // SIGKILL runs none of the middle process's code, so only the death signal set at start can
    // end the grandchild.
    kill(parent, SIGKILL);
    waitpid(parent, nullptr, 0);
    // The child's end of the channel closes when it ends; a child that
    // outlived its parent would hold it open for a minute.
    pollfd entry{output->ours.get(), POLLIN, 0};
    // Waits up to 20 s for the channel to turn readable; the read of 0 that follows is end of
    // file, meaning the grandchild has ended and closed its end.
    ASSERT_EQ(poll(&entry, 1, 20000), 1);
    EXPECT_EQ(readSome(output->ours.get(), buffer, sizeof buffer), 0);
}

}  // namespace
