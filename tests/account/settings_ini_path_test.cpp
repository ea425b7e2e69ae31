#include "account/settings_ini_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace qirvo::account {
namespace {

namespace fs = std::filesystem;

TEST(SettingsIniPath, ReplacesOnlyTheFileNamesExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"build/bin/qirvo", "build/bin/qirvo.ini"},
        {"/opt/qirvo/qirvo.exe", "/opt/qirvo/qirvo.ini"},
        {"/opt/qirvo-9.0/qirvo", "/opt/qirvo-9.0/qirvo.ini"},  // dot in a folder name
        {"/a.b/c.d/client.bin", "/a.b/c.d/client.ini"},
        {"/usr/bin/qirvo.tar.gz", "/usr/bin/qirvo.tar.ini"},  // the last extension only
        {"/home/u/.qirvo", "/home/u/.qirvo.ini"},             // hidden file, no extension
        {"/home/u/qirvo.", "/home/u/qirvo.ini"},
        {"qirvo", "qirvo.ini"},
        {"", ""},
    };
    for (const auto& [executable, ini] : cases) {
        EXPECT_EQ(iniPathBesideExecutable(executable), ini) << executable;
    }
}

class SettingsIniChoice : public testing::Test {
protected:
    test::TempDir dir_;
    const std::string base_ = dir_.path().string();
    const std::string own_ = base_ + "/config/qirvo";
};

// An installed client: the executable's folder is not this user's to write
// (a file in its place refuses even root).
TEST_F(SettingsIniChoice, AnInstalledClientsIniLivesInTheUsersFolder) {
    std::ofstream(base_ + "/lib") << "x";
    const char* saved = getenv("XDG_CONFIG_HOME");
    const std::string before = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", (base_ + "/config").c_str(), 1);
    const std::string chosen = settingsIniPath(base_ + "/lib/qirvo");
    saved != nullptr ? setenv("XDG_CONFIG_HOME", before.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(chosen, own_ + "/qirvo.ini");
    EXPECT_EQ(settingsIniPath(""), "");
}

}  // namespace
}  // namespace qirvo::account
