#include "platform/machine_registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::platform::MachineRegistry;

constexpr const char* kKey = "\\SOFTWARE\\vpnclient";

class MachineRegistryTest : public testing::Test {
protected:
    void SetUp() override { root_ = folder_ + "/root"; }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
    std::string root_;
};

TEST_F(MachineRegistryTest, OpenNeverCreatesCreateDoesAndValuesPersist) {
    const MachineRegistry registry(root_);
    EXPECT_FALSE(registry.openKey(kKey).has_value());
    EXPECT_FALSE(fs::exists(root_));

    const auto created = registry.createKey(kKey);
    ASSERT_TRUE(created.has_value());
    EXPECT_TRUE(fs::is_directory(root_ + "/SOFTWARE/vpnclient"));
    EXPECT_FALSE(created->valueExists("AREACombobox"));
    EXPECT_TRUE(created->writeString("AREACombobox", "3"));
    EXPECT_TRUE(created->writeString("AREACombobox", "-1"));

    // A second handle, as the next run would open it.
    const auto opened = MachineRegistry(root_ + "/").openKey(kKey);
    ASSERT_TRUE(opened.has_value());
    EXPECT_TRUE(opened->valueExists("AREACombobox"));
    EXPECT_EQ(opened->readString("AREACombobox"), "-1");
    EXPECT_FALSE(opened->readString("IPCombobox").has_value());
    EXPECT_EQ(fs::status(root_ + "/SOFTWARE/vpnclient/AREACombobox").permissions(),
              fs::perms(0644));
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/SOFTWARE/vpnclient"),
                            fs::directory_iterator()),
              1);
}

TEST_F(MachineRegistryTest, RootThatIsAFileGivesNoKeyAtAll) {
    // What no right to write looks like even to the administrator.
    std::ofstream(root_) << "not a folder";
    const MachineRegistry registry(root_);
    EXPECT_FALSE(registry.openKey(kKey).has_value());
    EXPECT_FALSE(registry.createKey(kKey).has_value());
}

TEST_F(MachineRegistryTest, BadKeyAndValueNamesAreRefused) {
    const MachineRegistry registry(root_);
    for (const char* key : {"", "\\", "\\..\\x", "\\a/b", "\\.\\x"}) {
        EXPECT_FALSE(registry.createKey(key).has_value()) << key;
    }
    EXPECT_FALSE(fs::exists(root_ + "/x"));
    EXPECT_FALSE(MachineRegistry("").createKey(kKey).has_value());
    const auto key = registry.createKey(kKey);
    ASSERT_TRUE(key.has_value());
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
    EXPECT_FALSE(key->valueExists("AREACombobox"));
    EXPECT_FALSE(key->readString("AREACombobox").has_value());
    EXPECT_FALSE(key->valueExists("IPCombobox"));
    EXPECT_FALSE(key->readString("IPCombobox").has_value());
}

}  // namespace
