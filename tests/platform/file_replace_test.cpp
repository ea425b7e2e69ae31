// Replacing a file whole, and the in-place fallback where the folder refuses
// a new file but the file itself may be written.
#include "platform/file_replace.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/private_profile.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::platform::replaceFile;
using qirvo::test::fileContents;

constexpr uid_t kNobody = 65534;

std::size_t entries(const std::string& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// An installed client: a folder the user may not create files in, holding
// a file the user may write. As root, the folder is root's and the steps run
// in a child as "nobody" (root itself may create files anywhere); otherwise
// the folder is made read-only for its owner.
class FolderWithoutNewFiles : public testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir_.path(), fs::perms(0755));
        fs::create_directory(folder_);
        path_ = folder_ + "/vpnconfig.dat";
        std::ofstream(path_, std::ios::binary) << "old content, longer than the new";
        fs::permissions(path_, fs::perms(0644));
        if (root_) {
            ASSERT_EQ(chown(path_.c_str(), kNobody, kNobody), 0);
        }
        fs::permissions(folder_, fs::perms(root_ ? 0755 : 0555));
    }
    void TearDown() override { fs::permissions(folder_, fs::perms::owner_all); }

    // Runs the step as the user the folder refuses; its result.
    bool asUser(const std::function<bool()>& step) {
        if (!root_) return step();
        const pid_t child = fork();
        if (child == 0) {
            const bool dropped =
                setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
            _exit(dropped && step() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    const bool root_ = geteuid() == 0;
    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.file("install");
    std::string path_;
};

TEST_F(FolderWithoutNewFiles, AWritableFileIsWrittenInPlace) {
    const std::string path = path_;
    ASSERT_TRUE(asUser([path] { return replaceFile(path, "new", 0600); }));
    EXPECT_EQ(fileContents(path_), "new");
    EXPECT_EQ(entries(folder_), 1u);
    // The user's own file gets the mode asked for.
    EXPECT_EQ(fs::status(path_).permissions(), fs::perms(0600));

    // The ini goes the same way, keeping the rest of the file.
    const std::string ini = folder_ + "/qirvo.ini";
    fs::permissions(folder_, fs::perms::owner_all);
    std::ofstream(ini) << "[Other]\r\nk=v\r\n[Login]\r\nSave=0\r\n";
    if (root_) {
        ASSERT_EQ(chown(ini.c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(folder_, fs::perms(root_ ? 0755 : 0555));
    ASSERT_TRUE(asUser(
        [ini] { return qirvo::platform::writeProfileString(ini, "Login", "Save", "1"); }));
    EXPECT_EQ(fileContents(ini), "[Other]\r\nk=v\r\n[Login]\r\nSave=1\r\n");
}

TEST_F(FolderWithoutNewFiles, NoFileALinkOrAReadOnlyFileIsStillAFailure) {
    const std::string missing = folder_ + "/missing.dat";
    EXPECT_FALSE(asUser([missing] { return replaceFile(missing, "x", 0600); }));
    EXPECT_FALSE(fs::exists(missing));

    fs::permissions(folder_, fs::perms::owner_all);
    const std::string target = dir_.file("target");
    std::ofstream(target) << "target";
    fs::permissions(target, fs::perms(0666));
    const std::string link = folder_ + "/linked.dat";
    fs::create_symlink(target, link);
    fs::permissions(path_, fs::perms(0444));
    fs::permissions(folder_, fs::perms(root_ ? 0755 : 0555));

    EXPECT_FALSE(asUser([link] { return replaceFile(link, "x", 0600); }));
    EXPECT_EQ(fileContents(target), "target");
    const std::string path = path_;
    EXPECT_FALSE(asUser([path] { return replaceFile(path, "x", 0600); }));
    EXPECT_EQ(fileContents(path_), "old content, longer than the new");
}

// A shared folder such as /tmp (sticky, writable by all) where another user
// planted a file everybody may write under the name the client keeps its
// account in: the rename over it is refused, and the account must not be
// written into that file instead.
TEST(FileReplace, AFilePlantedByAnotherUserIsNeverWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to act as two users";
    const qirvo::test::TempDir dir;
    const std::string shared = dir.file("shared");
    fs::create_directory(shared);
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(shared, fs::perms(01777));
    const std::string planted = shared + "/vpnconfig.dat";
    std::ofstream(planted) << "planted";
    fs::permissions(planted, fs::perms(0666));

    const pid_t child = fork();
    if (child == 0) {
        const bool dropped =
            setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
        _exit(dropped && !replaceFile(planted, "account and password", 0600) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write was not refused";
    EXPECT_EQ(fileContents(planted), "planted");
    EXPECT_EQ(entries(shared), 1u);  // no temporary file left behind
}

TEST(FileReplace, AWritableFolderGetsANewFileRenamedOverTheOld) {
    const qirvo::test::TempDir dir;
    const std::string path = dir.file("f");
    std::ofstream(path) << "old";
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    ASSERT_TRUE(replaceFile(path, "new", 0640));
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(fileContents(path), "new");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms(0640));
    EXPECT_EQ(entries(dir.path().string()), 1u);
}

}  // namespace
