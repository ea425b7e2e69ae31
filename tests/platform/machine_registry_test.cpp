/*
 * Tests a key and value store kept as folders and files under a root path: a backslash key path
 * becomes nested folders, and each value is a file holding its string. The tests check that
 * opening never creates anything while creating does, and that malformed key and value names are
 * refused. They also check that folders and links do not count as values, and that a second,
 * per-user root takes the key when the shared root cannot be written. Each test gets its own
 * temporary folder, under which root_ names a path that does not exist yet.
 */
#include "platform/machine_registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::platform::MachineRegistry;

// Key path in backslash form; the tests expect it to map to root_/SOFTWARE/vpnclient, one folder
// per component.
constexpr const char* kKey = "\\SOFTWARE\\vpnclient";

class MachineRegistryTest : public testing::Test {
protected:
    // root_ is only named here, never created, so tests can check whether the registry made it.
    void SetUp() override { root_ = folder_ + "/root"; }

    qirvo::test::TempDir dir_;
    // Declared after dir_, so dir_ already exists when this initialiser runs; the member order
    // matters.
    const std::string folder_ = dir_.path().string();
    std::string root_;
};

TEST_F(MachineRegistryTest, OpenNeverCreatesCreateDoesAndValuesPersist) {
    const MachineRegistry registry(root_);
    // Opening a missing key fails and, as the next check shows, does not even create the root.
    EXPECT_FALSE(registry.openKey(kKey).has_value());
    EXPECT_FALSE(fs::exists(root_));

    // createKey makes the root and every folder along the key path.
    const auto created = registry.createKey(kKey);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(fs::is_directory(root_ + "/SOFTWARE/vpnclient"));
    EXPECT_FALSE(created->valueExists("AREACombobox"));
    EXPECT_TRUE(created->writeString("AREACombobox", "3"));
    // Writing an existing value replaces it.
    EXPECT_TRUE(created->writeString("AREACombobox", "-1"));

    // A second handle, as the next run would open it.
    const auto opened = MachineRegistry(root_ + "/").openKey(kKey);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->valueExists("AREACombobox"));
    // A value reads back as the string last written; a value never written reads as nullopt.
    EXPECT_EQ(opened->readString("AREACombobox"), "-1");
    EXPECT_FALSE(opened->readString("IPCombobox").has_value());
    EXPECT_EQ(fs::status(root_ + "/SOFTWARE/vpnclient/AREACombobox").permissions(),
              fs::perms(0644));
    // Exactly one entry in the key's folder: rewriting the value left no temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/SOFTWARE/vpnclient"),
                            fs::directory_iterator()),
              1);
}

TEST_F(MachineRegistryTest, RootThatIsAFileGivesNoKeyAtAll) {
    // What no right to write looks like even to the administrator.
    std::ofstream(root_) << "not a folder";
    const MachineRegistry registry(root_);
    EXPECT_FALSE(registry.openKey(kKey).has_value());
    // A plain file at the root path makes both open and create fail rather than being replaced.
    EXPECT_FALSE(registry.createKey(kKey).has_value());
}

TEST_F(MachineRegistryTest, BadKeyAndValueNamesAreRefused) {
    const MachineRegistry registry(root_);
    // Refused: an empty path, a bare separator, a . or .. component and a forward slash inside a
    // component; the check on root_/x confirms the .. case wrote nothing outside the root.
    for (const char* key : {"", "\\", "\\..\\x", "\\a/b", "\\.\\x"}) {
        EXPECT_FALSE(registry.createKey(key).has_value()) << key;
    }
    EXPECT_FALSE(fs::exists(root_ + "/x"));
    // An empty root is refused even with a valid key.
    EXPECT_FALSE(MachineRegistry("").createKey(kKey).has_value());
    const auto key = registry.createKey(kKey);
    ASSERT_TRUE(key.has_value());
    // Empty, dot and slash-bearing value names are refused for reading as well as writing.
    for (const char* name : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(key->writeString(name, "1")) << name;
        EXPECT_FALSE(key->readString(name).has_value()) << name;
    }
}

TEST_F(MachineRegistryTest, ValueThatIsNotARegularFileIsAbsent) {
    const auto key = MachineRegistry(root_).createKey(kKey);
    ASSERT_TRUE(key.has_value());
    const std::string folder = root_ + "/SOFTWARE/vpnclient";
    fs::create_directory(folder + "/AREACombobox");
    std::ofstream(folder_ + "/elsewhere") << "7";
    fs::create_symlink(folder_ + "/elsewhere", folder + "/IPCombobox");
    // Neither a folder nor a symbolic link counts as a value, even when the link points at a
    // regular file holding 7.
    EXPECT_FALSE(key->valueExists("AREACombobox"));
    EXPECT_FALSE(key->readString("AREACombobox").has_value());
    EXPECT_FALSE(key->valueExists("IPCombobox"));
    EXPECT_FALSE(key->readString("IPCombobox").has_value());
}

// An installed client: the shared root is not this user's to write (a file
// in its place fails even for root), so the user's own root takes the key,
// and from then on that key is read first.
TEST_F(MachineRegistryTest, AKeyTheUserMayNotMakeLivesInTheUsersOwnRootFromThenOn) {
    const std::string own = folder_ + "/config/qirvo/registry";
    std::ofstream(root_) << "not a folder";
    // Two-argument form: the shared root first, the user's own root second.
    const MachineRegistry registry(root_, own);
    EXPECT_FALSE(registry.openKey(kKey).has_value());
    EXPECT_FALSE(fs::exists(own));  // opening never creates

    // With the shared root blocked by a file, createKey uses the user's root and creates its
    // parent folders.
    const auto created = registry.createKey(kKey);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->writeString("AREACombobox", "2"));
    // The folder made above the user's root must be private to its owner.
    EXPECT_EQ(fs::status(folder_ + "/config/qirvo").permissions(), fs::perms(0700));

    // The shared root becomes usable, with other values: the user's stay.
    fs::remove(root_);
    const auto shared = MachineRegistry(root_).createKey(kKey);
    ASSERT_TRUE(shared.has_value());
    EXPECT_TRUE(shared->writeString("AREACombobox", "5"));
    // Both openKey and createKey on the two-root registry return the user's key with its value 2,
    // not the shared key holding 5.
    for (const auto& key : {registry.openKey(kKey), registry.createKey(kKey)}) {
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(key->readString("AREACombobox"), "2");
    }
}

TEST_F(MachineRegistryTest, AWritableSharedRootLeavesTheUsersRootUntouched) {
    const std::string own = folder_ + "/config/qirvo/registry";
    // The key goes to the writable shared root, and no folder of the user's root is made.
    const auto created = MachineRegistry(root_, own).createKey(kKey);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(created->writeString("IPCombobox", "1"));
    EXPECT_TRUE(fs::exists(root_ + "/SOFTWARE/vpnclient/IPCombobox"));
    EXPECT_FALSE(fs::exists(folder_ + "/config"));
}

TEST_F(MachineRegistryTest, TheRealRootHasTheUsersFolderBehindItATestsRootNone) {
    std::ofstream(root_) << "not a folder";
    const std::string own = folder_ + "/config/qirvo/registry";
    const auto key = MachineRegistry(root_, own).createKey(kKey);
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE(key->writeString("AREACombobox", "4"));

    // The variable is saved and restored so the change does not reach later tests.
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> before =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    // Points the default user root at folder_/config, where own above put the key.
    setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
    // The variable is restored before openKey runs, so the test expects the default registry to
    // take its user root from XDG_CONFIG_HOME when it is constructed.
    const MachineRegistry real;
    // A registry given only a root has no user root, so it cannot see the user's key.
    const MachineRegistry other(root_);
    before ? setenv("XDG_CONFIG_HOME", before->c_str(), 1) : unsetenv("XDG_CONFIG_HOME");

    const auto found = real.openKey(kKey);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->readString("AREACombobox"), "4");
    EXPECT_FALSE(other.openKey(kKey).has_value());
}

}  // namespace
