#include "platform/user_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::platform;

// Sets an environment variable for the life of the object.
class EnvironmentValue {
public:
    EnvironmentValue(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvironmentValue() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserStoreTest, TheFolderFollowsXdgConfigHomeOrTheHomeFolder) {
    const struct {
        const char* config;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/qirvo"},
        {nullptr, "/home/u", "/home/u/.config/qirvo"},
        {"", "/home/u", "/home/u/.config/qirvo"},
        {"relative/cfg", "/home/u", "/home/u/.config/qirvo"},  // only absolute counts
    };
    for (const auto& c : cases) {
        const EnvironmentValue config("XDG_CONFIG_HOME", c.config);
        const EnvironmentValue home("HOME", c.home);
        EXPECT_EQ(userStoreFolder(), c.folder) << (c.config ? c.config : "(unset)");
    }
    // Without HOME the user database names the home folder.
    const EnvironmentValue config("XDG_CONFIG_HOME", nullptr);
    const EnvironmentValue home("HOME", "not/absolute");
    const auto folder = userStoreFolder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->front(), '/');
    EXPECT_TRUE(folder->ends_with("/.config/qirvo"));
}

TEST(UserStoreTest, MayKeepAFileWhereItCanBeWrittenOrCreated) {
    qirvo::test::TempDir dir;
    const std::string base = dir.path().string();
    std::ofstream(base + "/file") << "x";
    fs::create_directory(base + "/folder");
    EXPECT_TRUE(mayKeepFileAt(base + "/file"));
    EXPECT_TRUE(mayKeepFileAt(base + "/missing"));
    EXPECT_FALSE(mayKeepFileAt(base + "/folder"));      // not a file
    EXPECT_FALSE(mayKeepFileAt(base + "/file/below"));  // no folder to create it in
    EXPECT_FALSE(mayKeepFileAt(base + "/missing/below"));

    const std::string made = base + "/a/b/qirvo";
    EXPECT_TRUE(makeUserStoreFolder(made));
    EXPECT_TRUE(makeUserStoreFolder(made));  // already there
    EXPECT_EQ(fs::status(made).permissions(), fs::perms(0700));
    EXPECT_FALSE(makeUserStoreFolder(base + "/file/qirvo"));
}

TEST(UserStoreTest, AFileTheUserCannotKeepBesideTheProgramLivesInTheUsersFolderFromThenOn) {
    qirvo::test::TempDir dir;
    const std::string base = dir.path().string();
    const std::string own = base + "/config/qirvo";
    // A writable program folder, as in a development build: nothing changes.
    EXPECT_EQ(keptFilePath(base + "/qirvo.ini", own), base + "/qirvo.ini");
    EXPECT_FALSE(fs::exists(base + "/config"));
    EXPECT_EQ(keptFilePath(base + "/qirvo.ini", ""), base + "/qirvo.ini");

    // A folder this user cannot create in (a file in its place refuses
    // even root): the user's folder, made private.
    std::ofstream(base + "/lib") << "x";
    const std::string beside = base + "/lib/qirvo.ini";
    EXPECT_EQ(keptFilePath(beside, own), own + "/qirvo.ini");
    EXPECT_EQ(fs::status(own).permissions(), fs::perms(0700));

    // Once the file is there it is used first, whatever the program folder.
    std::ofstream(own + "/qirvo.ini") << "[Login]\nSave=1\n";
    EXPECT_EQ(keptFilePath(base + "/qirvo.ini", own), own + "/qirvo.ini");

    // No folder of its own can be made: the path stays, and its write fails
    // and says so.
    EXPECT_EQ(keptFilePath(beside, base + "/lib/config"), beside);
}

// Where XDG_CONFIG_HOME points into a folder others may write, another user
// may make the store folder first: it is refused, and so is a file planted
// in it. A folder of the user's own with rights for others is made private.
TEST(UserStoreTest, AFolderAnotherUserMadeFirstIsNeverTaken) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED: needs root to act as another user";
    qirvo::test::TempDir dir;
    const std::string base = dir.path().string();
    const std::string planted = base + "/planted/qirvo";
    fs::create_directories(planted);
    fs::permissions(planted, fs::perms(0777));
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    std::ofstream(planted + "/qirvo.ini") << "[Login]\nSave=1\n";

    EXPECT_FALSE(makeUserStoreFolder(planted));
    std::ofstream(base + "/lib") << "x";
    EXPECT_EQ(keptFilePath(base + "/lib/qirvo.ini", planted), base + "/lib/qirvo.ini");

    const std::string loose = base + "/loose/qirvo";
    fs::create_directories(loose);
    fs::permissions(loose, fs::perms(0755));
    EXPECT_TRUE(makeUserStoreFolder(loose));
    EXPECT_EQ(fs::status(loose).permissions(), fs::perms(0700));

    fs::create_directories(base + "/elsewhere");
    fs::create_directory_symlink(base + "/elsewhere", base + "/linked");
    EXPECT_FALSE(makeUserStoreFolder(base + "/linked"));
}

// The installed case, a folder that exists and is not the user's, is shown
// by the install test; here what must not move.
TEST(UserStoreTest, AFileWrittenAfreshStaysWhereItCanBeWrittenOrWhereItsFolderIsMissing) {
    qirvo::test::TempDir dir;
    const std::string base = dir.path().string();
    const EnvironmentValue config("XDG_CONFIG_HOME", (base + "/config").c_str());
    EXPECT_EQ(writableFilePath(base + "/log.txt"), base + "/log.txt");
    EXPECT_EQ(writableFilePath(base + "/missing/log.txt"), base + "/missing/log.txt");
    EXPECT_FALSE(fs::exists(base + "/config"));
}

}  // namespace
