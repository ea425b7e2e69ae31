#include "account/settings_ini_path.h"

#include <gtest/gtest.h>

namespace qirvo::account {
namespace {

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
        EXPECT_EQ(settingsIniPath(executable), ini) << executable;
    }
}

}  // namespace
}  // namespace qirvo::account
