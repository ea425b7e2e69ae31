/*
 * Tests a named event shared between handles and processes through files in a folder. Handles
 * opened by the same name see one manual-reset state: set stays set until reset, and a wait
 * returns true once set or false at its timeout. Further tests check that the event's files vanish
 * with the last handle, that a holder killed by SIGKILL leaves no set event behind, and that a
 * process waiting by name sleeps rather than spins. A helper program started through ChildProcess
 * plays the other process and prints ready once it is in place.
 */
#include "platform/named_event.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using qirvo::platform::NamedEvent;
using qirvo::test::ChildProcess;

class NamedEventTest : public testing::Test {
protected:
    // Every event lives in the test's own folder_, so no event outlives its test.
    std::unique_ptr<NamedEvent> open(const std::string& name = "openvpngui_exit_event_0") {
        return NamedEvent::createOrOpen(name, folder_);
    }
    // Starts the helper with the folder, the fixed event name and a mode such as set-and-hold or
    // wait.
    std::unique_ptr<ChildProcess> holder(const char* mode) {
        return std::make_unique<ChildProcess>(std::vector<std::string>{
            EVENT_HOLDER_PROGRAM, folder_, "openvpngui_exit_event_0", mode});
    }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
};

TEST_F(NamedEventTest, StartsUnsetStaysSetUntilResetAndIsSharedByName) {
    auto first = open();
    auto second = open();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(second->isSet());
    // A 50 ms wait on an unset event times out and returns false.
    EXPECT_FALSE(second->wait(50));

    ASSERT_TRUE(first->set());
    EXPECT_TRUE(second->wait(0));
    EXPECT_TRUE(second->wait(0));  // manual reset: a wait does not consume it
    EXPECT_TRUE(first->isSet());

    ASSERT_TRUE(second->reset());
    EXPECT_FALSE(first->isSet());
    // A different name is a different event and stays unset.
    EXPECT_FALSE(open("another_name")->isSet());
}

TEST_F(NamedEventTest, IsGoneOnceNobodyHoldsIt) {
    {
        auto event = open();
        ASSERT_TRUE(event);
        event->set();
        auto stillHeld = open();
        EXPECT_TRUE(stillHeld->isSet());
    }
    // With both handles gone the folder is empty, so the next open starts from a fresh, unset
    // event.
    EXPECT_TRUE(fs::is_empty(folder_));
    auto fresh = open();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isSet());
}

TEST_F(NamedEventTest, AStaleEventOfAKilledHolderIsNotFound) {
    auto child = holder("set-and-hold");
    ASSERT_EQ(child->readLine(), "ready");
    EXPECT_TRUE(open()->isSet());  // while the holder lives, the set event is shared

    // SIGKILL gives the holder no chance to clean up after itself, yet a fresh open must still
    // find the event unset.
    kill(child->pid(), SIGKILL);
    child->wait();

    auto fresh = open();
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->isSet());
}

TEST_F(NamedEventTest, AnotherProcessWaitingByNameWakesWhenSetWithoutSpinning) {
    auto event = open();
    ASSERT_TRUE(event);
    auto child = holder("wait");
    ASSERT_EQ(child->readLine(), "ready");
    // Once it sleeps in its wait, it is left waiting for a while: the span
    // whose CPU time is measured below.
    const std::string task = "/proc/" + std::to_string(child->pid());
    // Polls until the child's kernel state is S, sleeping, so it is already inside its wait.
    ASSERT_TRUE(qirvo::test::waitUntil([&] { return qirvo::test::kernelState(task) == 'S'; }));
    // 600 ms in which a spinning wait would burn CPU time.
    usleep(600 * 1000);
    EXPECT_TRUE(child->running());

    const auto before = std::chrono::steady_clock::now();
    event->set();
    const int status = child->wait();
    const auto waited = std::chrono::steady_clock::now() - before;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(waited, std::chrono::milliseconds(5000));

    rusage usage{};
    // RUSAGE_CHILDREN counts only children already waited for, which is why this follows
    // child->wait().
    getrusage(RUSAGE_CHILDREN, &usage);
    const double cpuMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
                         usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    EXPECT_LT(cpuMs, 300.0);  // it slept through its 600 ms wait
}

TEST_F(NamedEventTest, WaitTimesOutWhenNotSet) {
    auto event = open();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(event->wait(200));
    const auto waited = std::chrono::steady_clock::now() - before;
    // The wait may end at most 10 ms before its 200 ms bound.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

TEST_F(NamedEventTest, RefusesNamesThatAreNotPlainFileNames) {
    // Only plain file names are accepted; empty names, dot names and names with a slash give
    // nullptr.
    for (const char* name : {"", ".", "..", "a/b", "../escape"}) {
        EXPECT_EQ(open(name), nullptr) << name;
    }
    // A missing folder is not created; opening in it fails.
    EXPECT_EQ(NamedEvent::createOrOpen("x", folder_ + "/missing"), nullptr);
}

}  // namespace
