/*
 * Tests InstanceMutex::acquire across processes through the hold_instance helper, which prints
 * acquired, already or failed. A second holder of the same name in the same folder is told the
 * guard is taken and exits 0 while the first keeps running. Killing the holder frees the guard
 * even though its lock file remains. Another name does not conflict, and a symlink planted at the
 * lock path makes acquire fail without creating the link's target.
 */
#include "platform/instance_mutex.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using qirvo::test::ChildProcess;

class InstanceMutexTest : public testing::Test {
protected:
    // Each holder asks for the name ZiVUDIVE in the test's folder, where its lock file is
    // ZiVUDIVE.lock.
    ChildProcess holder() { return ChildProcess({HOLD_INSTANCE_PROGRAM, "ZiVUDIVE", folder_}); }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
};

TEST_F(InstanceMutexTest, SecondProcessIsToldTheFirstRuns) {
    ChildProcess first = holder();
    ASSERT_EQ(first.readLine(), "acquired");
    ChildProcess second = holder();
    EXPECT_EQ(second.readLine(), "already");
    EXPECT_EQ(WEXITSTATUS(second.wait()), 0);
    EXPECT_TRUE(first.running());
}

TEST_F(InstanceMutexTest, KilledHolderFreesTheGuard) {
    {
        ChildProcess first = holder();
        ASSERT_EQ(first.readLine(), "acquired");
        kill(first.pid(), SIGKILL);
        // The killed holder is collected before the next one starts, so its lock is already gone.
        first.wait();
    }
    // The lock file is still there; only the kernel lock counted.
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/ZiVUDIVE.lock"));
    ChildProcess next = holder();
    EXPECT_EQ(next.readLine(), "acquired");
}

TEST_F(InstanceMutexTest, GuardsOfOtherNamesDoNotMeet) {
    ChildProcess first = holder();
    ASSERT_EQ(first.readLine(), "acquired");
    std::unique_ptr<qirvo::platform::InstanceMutex> other;
    // Acquired in this test process while the child still holds ZiVUDIVE.
    EXPECT_EQ(qirvo::platform::InstanceMutex::acquire("Other", other, folder_),
              qirvo::platform::InstanceMutex::Result::Acquired);
}

TEST_F(InstanceMutexTest, PlantedLinkIsNotFollowed) {
    const std::string target = folder_ + "/elsewhere";
    std::filesystem::create_symlink(target, folder_ + "/ZiVUDIVE.lock");
    std::unique_ptr<qirvo::platform::InstanceMutex> held;
    EXPECT_EQ(qirvo::platform::InstanceMutex::acquire("ZiVUDIVE", held, folder_),
              qirvo::platform::InstanceMutex::Result::Failed);
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
