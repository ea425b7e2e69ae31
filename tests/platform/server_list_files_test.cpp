// The temporary folder and the file attributes of the server list's copy.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/file_attributes.h"
#include "platform/private_dir.h"
#include "platform/temp_dir.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::platform;

// ScopedTmpdir sets TMPDIR to the given value for one scope, or unsets it for nullptr. When the
// scope ends it restores the earlier value, or unsets TMPDIR again if there was none.
class ScopedTmpdir {
public:
    explicit ScopedTmpdir(const char* value) {
        if (const char* old = getenv("TMPDIR")) old_ = old;
        if (value) {
            setenv("TMPDIR", value, 1);
        } else {
            unsetenv("TMPDIR");
        }
    }
    ~ScopedTmpdir() {
        if (old_) {
            setenv("TMPDIR", old_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

private:
    // Stays empty when TMPDIR was unset at construction, which makes the destructor unset it
    // rather than restore it.
    std::optional<std::string> old_;
};

class ServerListFiles : public testing::Test {
protected:
    qirvo::test::TempDir dir_;
    // Declared after dir_, so dir_ is already built and its path exists when this initializer
    // runs.
    const std::string folder_ = dir_.path().string();
};

TEST_F(ServerListFiles, TempFolderIsPrivateWithTrailingSlash) {
    {
        ScopedTmpdir tmpdir(folder_.c_str());
        EXPECT_EQ(userTempDir(), folder_ + "/");
    }
    // Shared, other people's, relative or missing folders are not used.
    fs::permissions(folder_, fs::perms(01777));
    // Each value fails for its own reason: shared mode, not absolute, and not existing. Each time,
    // the folder returned instead must still be private and end in '/'.
    for (const std::string& value : {folder_, std::string("relative"), folder_ + "/none"}) {
        ScopedTmpdir tmpdir(value.c_str());
        const auto dir = userTempDir();
        ASSERT_TRUE(dir.has_value()) << value;
        EXPECT_NE(*dir, value + "/");
        EXPECT_EQ(dir->back(), '/');
        EXPECT_TRUE(isPrivateDir(dir->substr(0, dir->size() - 1))) << *dir;
    }
}

TEST_F(ServerListFiles, ReadOnlyTakesEveryWriteBitAndNormalGivesTheOwnerOne) {
    const std::string path = folder_ + "/brenixlist.txt";
    std::ofstream(path) << "[s]\n";
    // Starting from 0666 shows that the read-only step removes the group and other write bits as
    // well, not just the owner's.
    fs::permissions(path, fs::perms(0666));
    // The steps run in order on one file, and each expected mode depends only on whether the
    // read-only bit is set. Hidden and system alone give 0644, and normal turns 0444 back into
    // 0644.
    const struct {
        unsigned attributes;
        fs::perms expected;
    } steps[] = {
        {kFileAttributeReadOnly | kFileAttributeHidden | kFileAttributeSystem, fs::perms(0444)},
        {kFileAttributeHidden, fs::perms(0644)},
        {kFileAttributeReadOnly, fs::perms(0444)},
        {kFileAttributeNormal, fs::perms(0644)},
    };
    for (const auto& step : steps) {
        EXPECT_TRUE(setFileAttributes(path, step.attributes)) << step.attributes;
        EXPECT_EQ(fs::status(path).permissions(), step.expected) << step.attributes;
    }
}

TEST_F(ServerListFiles, LinksAreNeitherFollowedNorTheirTargetsDeleted) {
    const std::string target = folder_ + "/target";
    const std::string link = folder_ + "/brenixlist.txt";
    std::ofstream(target) << "x";
    fs::permissions(target, fs::perms(0644));
    fs::create_symlink(target, link);
    // A symbolic link is refused rather than followed, so the target keeps its 0644 mode.
    EXPECT_FALSE(setFileAttributes(link, kFileAttributeReadOnly));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
    EXPECT_TRUE(pathExists(link));
    EXPECT_TRUE(deleteFile(link));
    EXPECT_FALSE(pathExists(link));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(deleteFile(link));  // already gone counts as done
    // On a path that no longer exists, setting attributes fails, even though deleting it
    // succeeded.
    EXPECT_FALSE(setFileAttributes(link, kFileAttributeNormal));
}

}  // namespace
