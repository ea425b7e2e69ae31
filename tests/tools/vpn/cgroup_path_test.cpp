// Where the cgroup v2 hierarchy is mounted, and which game cgroups a
// caller may have routed.
#include "cgroup_path.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace {

using namespace qirvo::vpn;
namespace fs = std::filesystem;

// One mountinfo text and the mount point expected from it, or nullopt when no whole cgroup2
// hierarchy is listed.
struct MountCase {
    const char* name;
    std::string mountinfo;
    std::optional<std::string> mountPoint;
};

// A match needs the filesystem type after the ' - ' separator to be cgroup2 and the mount root to
// be '/'. Any number of optional fields before the separator is skipped. A cgroup2 source with
// another type does not count, and lines with too few fields are passed over.
TEST(Cgroup2MountPointTest, FindsTheWholeHierarchyWhereverItIsMounted) {
    const std::string unified =
        "22 1 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
        "25 22 0:22 / /sys/fs/cgroup rw,nosuid,nodev shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
    const std::string hybrid =
        "31 22 0:26 / /sys/fs/cgroup ro,nosuid shared:9 - tmpfs tmpfs ro,mode=755\n"
        "32 31 0:27 / /sys/fs/cgroup/unified rw,nosuid shared:10 - cgroup2 cgroup2 rw\n"
        "33 31 0:28 / /sys/fs/cgroup/systemd rw shared:11 - cgroup cgroup rw,name=systemd\n";
    // Three-digit octal escapes are decoded: \040 is a space and \134 a backslash, giving '/mnt/my
    // cgroups\v2'. A backslash without digits stays as written.
    const MountCase cases[] = {
        {"Unified", unified, "/sys/fs/cgroup"},
        {"Hybrid", hybrid, "/sys/fs/cgroup/unified"},
        {"OnlyVersion1",
         "33 31 0:28 / /sys/fs/cgroup/systemd rw shared:11 - cgroup cgroup rw,name=systemd\n"
         "34 31 0:29 / /sys/fs/cgroup/memory rw shared:12 - cgroup cgroup rw,memory\n",
         std::nullopt},
        {"Empty", "", std::nullopt},
        {"SpaceAndBackslashEscaped",
         "40 1 0:30 / /mnt/my\\040cgroups\\134v2 rw - cgroup2 none rw\n", "/mnt/my cgroups\\v2"},
        {"TabAndLineEndEscaped", "40 1 0:30 / /mnt/a\\011b\\012c rw - cgroup2 none rw\n",
         "/mnt/a\tb\nc"},
        {"BackslashWithoutDigitsStays", "40 1 0:30 / /mnt/a\\x rw - cgroup2 none rw\n",
         "/mnt/a\\x"},
        {"NoOptionalFieldsAndNoLastLineEnd", "40 1 0:30 / /cg rw - cgroup2 none rw", "/cg"},
        {"SeveralOptionalFields",
         "40 1 0:30 / /cg rw shared:3 master:1 propagate_from:2 unbindable - cgroup2 none rw\n",
         "/cg"},
        // A folder of the hierarchy bound elsewhere: its paths are not the
        // caller's paths.
        {"BoundFolderPassedOver",
         "41 1 0:30 /user.slice /mnt/user rw - cgroup2 cgroup2 rw\n" + unified, "/sys/fs/cgroup"},
        {"NameElsewhereInTheLine", "42 1 0:31 / /mnt/cgroup2 rw - tmpfs cgroup2 rw\n",
         std::nullopt},
        {"ShortLinesPassedOver", "cgroup2\n1 2 3 4 5 - cgroup2\n43 1 0:9 / /x - \n" + hybrid,
         "/sys/fs/cgroup/unified"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cgroup2MountPointIn(c.mountinfo), c.mountPoint);
    }
}

// Folds a check result into the refusal line or '(accepted)', so one string comparison covers both
// outcomes and an unexpected acceptance prints readably.
std::string refusalOf(const CgroupCheck& check) {
    const auto* refused = std::get_if<CgroupRefusal>(&check);
    return refused != nullptr ? refused->line : "(accepted)";
}

// The text rules hold before anything is opened.
TEST(CheckGameCgroupTest, RefusesNamesThatAreNoPlainPathBelowTheRoot) {
    // With '/' as the mount root, these names are refused by text alone. The quoted name shows
    // control bytes as \xNN and escapes quotes and backslashes. The last case passes the text
    // rules and is refused only because no such cgroup exists.
    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {"/a/../b", "cgroup \"/a/../b\": \"..\" is not allowed in a cgroup path"},
        {"/..", "cgroup \"/..\": \"..\" is not allowed in a cgroup path"},
        {"/a/./b", "cgroup \"/a/./b\": \".\" is not allowed in a cgroup path"},
        {"/a//b", "cgroup \"/a//b\": an empty component is not allowed"},
        {"/a/", "cgroup \"/a/\": an empty component is not allowed"},
        {"a/b", "cgroup \"a/b\": not a path from the cgroup v2 root (it must begin with \"/\")"},
        {"", "cgroup \"\": not a path from the cgroup v2 root (it must begin with \"/\")"},
        {"/", "cgroup \"/\": the root of the hierarchy is no game's cgroup"},
        {std::string("/a\0b", 4), "cgroup \"/a\\x00b\": the path holds a NUL byte"},
        // The refusal stays one line whatever the name holds.
        {"/a\n\"b\\", "cgroup \"/a\\x0a\\\"b\\\\\": no such cgroup"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(refusalOf(checkGameCgroup("/", c.path, 0)), c.refusal);
    }
    std::string deep;
    // The loop adds one '/a' more than kMaxCgroupLevel, one level past the limit that the message
    // gives as 255.
    for (int i = 0; i <= kMaxCgroupLevel; ++i) deep += "/a";
    EXPECT_EQ(refusalOf(checkGameCgroup("/", deep, 0)),
              "cgroup \"" + deep + "\": deeper than 255 levels");
    // The slash plus kMaxCgroupPathBytes letters is one byte too long. The refusal quotes only the
    // first 64 bytes, '/' and 63 letters.
    const std::string longPath = "/" + std::string(kMaxCgroupPathBytes, 'a');
    EXPECT_EQ(refusalOf(checkGameCgroup("/", longPath, 0)),
              "cgroup \"/" + std::string(63, 'a') + "\": the path is longer than 4095 bytes");
}

// A folder tree standing in for a mount point: links can be made there,
// which a cgroup file system never holds.
TEST(CheckGameCgroupTest, NeverFollowsALinkAndStaysInTheCgroupFileSystem) {
    qirvo::test::TempDir dir;
    fs::create_directories(dir.file("real/game"));
    // 'link' points at 'real' and 'real/out' at the live hierarchy, so the link sits at the start,
    // alone or last on each refused path.
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    fs::create_directory_symlink("/sys/fs/cgroup", dir.file("real/out"));
    const struct {
        const char* path;
        const char* refusal;
    } cases[] = {
        {"/link/game", "cgroup \"/link/game\": a symbolic link is not allowed on the way"},
        {"/link", "cgroup \"/link\": a symbolic link is not allowed on the way"},
        {"/real/out", "cgroup \"/real/out\": a symbolic link is not allowed on the way"},
        {"/real/game", "cgroup \"/real/game\": outside the cgroup v2 hierarchy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The temporary folder is passed as the mount root. '/real/game' crosses no link yet is
        // refused because the folder lies on another file system.
        EXPECT_EQ(refusalOf(checkGameCgroup(dir.path().string(), c.path, 0)), c.refusal);
    }
}

// Cgroups of the test's own under the real hierarchy.
class GameCgroupTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: making cgroups needs root";
        const auto mount = cgroup2MountPoint();
        if (!mount) GTEST_SKIP() << "SKIPPED: no cgroup v2 hierarchy is mounted";
        mount_ = *mount;
        // The pid in the base name keeps concurrent test processes apart.
        base_ = "/qirvo-cgtest-" + std::to_string(getpid());
        if (mkdir((mount_ + base_).c_str(), 0755) != 0) {
            GTEST_SKIP() << "SKIPPED: cannot make a cgroup under " << mount_;
        }
        // made_ is set only once the base exists, so TearDown never removes folders this test did
        // not make.
        made_ = true;
        ASSERT_EQ(mkdir((mount_ + base_ + "/game").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((mount_ + base_ + "/user").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((mount_ + base_ + "/user/game").c_str(), 0755), 0);
        // Handing the 'user' subtree to uid 65534 gives the checks cgroups owned by someone other
        // than root.
        ASSERT_EQ(chown((mount_ + base_ + "/user").c_str(), kUser, kUser), 0);
        ASSERT_EQ(chown((mount_ + base_ + "/user/game").c_str(), kUser, kUser), 0);
    }
    void TearDown() override {
        if (!made_) return;
        // Children go before parents because rmdir fails on a cgroup that still has child cgroups.
        // The empty suffix last removes the base.
        for (const char* folder : {"/user/game", "/user", "/game", ""}) {
            rmdir((mount_ + base_ + folder).c_str());
        }
    }

    static constexpr uid_t kUser = 65534;  // nobody
    std::string mount_;
    std::string base_;
    bool made_ = false;
};

TEST_F(GameCgroupTest, AcceptsTheCallersOwnCgroupsAndRootAny) {
    struct stat status {};
    ASSERT_EQ(stat((mount_ + base_ + "/user/game").c_str(), &status), 0);
    // The owner and root are both accepted for nobody's cgroup. Level counts path components, so
    // base/user/game is 3.
    for (const uid_t caller : {kUser, uid_t{0}}) {
        SCOPED_TRACE(caller);
        const CgroupCheck check = checkGameCgroup(mount_, base_ + "/user/game", caller);
        ASSERT_TRUE(std::holds_alternative<GameCgroup>(check)) << refusalOf(check);
        const auto& game = std::get<GameCgroup>(check);
        EXPECT_EQ(game.path, base_ + "/user/game");
        EXPECT_EQ(game.level, 3);
        // The cgroup id is the folder's inode number on a 64-bit kernel.
        EXPECT_EQ(game.id, status.st_ino);
    }
    // base/game belongs to root and is accepted for caller 0, at level 2.
    const CgroupCheck rootOwned = checkGameCgroup(mount_, base_ + "/game", 0);
    ASSERT_TRUE(std::holds_alternative<GameCgroup>(rootOwned)) << refusalOf(rootOwned);
    EXPECT_EQ(std::get<GameCgroup>(rootOwned).level, 2);
}

// The caller's uid is compared with the folder's owner, and the refusal names that owner. The '..'
// path is refused by the text rules even though it would reach an existing cgroup.
TEST_F(GameCgroupTest, RefusesAnotherUsersAMissingOneAndAFile) {
    const struct {
        std::string path;
        uid_t caller;
        std::string why;
    } cases[] = {
        {base_ + "/game", kUser, "belongs to another user (uid 0)"},
        {base_ + "/user/game", 4242, "belongs to another user (uid 65534)"},
        {base_ + "/missing", 0, "no such cgroup"},
        {base_ + "/game/cgroup.procs", 0, "not a folder"},
        {base_ + "/user/../game", kUser, "\"..\" is not allowed in a cgroup path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(refusalOf(checkGameCgroup(mount_, c.path, c.caller)),
                  "cgroup \"" + c.path + "\": " + c.why);
    }
}

// The check as "vpn.exe" makes it when nobody runs it: with nobody's own
// rights, against a cgroup of root's and one of its own.
TEST_F(GameCgroupTest, RunAsNobodyItRefusesRootsCgroup) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The check runs in a forked child so the test process keeps root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ends[0]);
        // Groups and gid are dropped before uid, because once the uid is 65534 the child could no
        // longer change its gid.
        if (setgroups(0, nullptr) != 0 || setresgid(kUser, kUser, kUser) != 0 ||
            setresuid(kUser, kUser, kUser) != 0) {
            // Exit code 2 marks a failed drop, which the parent's exit-status assertion reports.
            _exit(2);
        }
        // getuid() is now 65534, so nobody checks with its own rights.
        std::string answer = refusalOf(checkGameCgroup(mount_, base_ + "/game", getuid()));
        answer += "|" + refusalOf(checkGameCgroup(mount_, base_ + "/user/game", getuid()));
        // Both results go back as one '|'-joined string. _exit then leaves without running exit
        // handlers inherited from the parent.
        [[maybe_unused]] auto n = write(ends[1], answer.data(), answer.size());
        _exit(0);
    }
    // The parent closes its write end, so read returns 0 once the child's end closes and the loop
    // ends.
    close(ends[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, got);
    close(ends[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(answer, "cgroup \"" + base_ + "/game\": belongs to another user (uid 0)|(accepted)");
}

}  // namespace
