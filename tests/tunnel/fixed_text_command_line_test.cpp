/*
 * Checks the bounded text buffer that holds the tunnel's settings, and the command line the tunnel
 * program is started with. That command line is built from an exit event name, the configuration
 * file, an empty third part and the remote.
 */
#include <gtest/gtest.h>

#include "tunnel/fixed_text.h"
#include "tunnel/tunnel_command_line.h"

namespace {

using namespace qirvo::tunnel;

TEST(FixedTextTest, RefusesOverlongTextAndKeepsTheOldValue) {
    FixedText<30> remote;  // at most 29 characters
    EXPECT_TRUE(remote.assign(std::string(29, 'r')));
    EXPECT_EQ(remote.size(), 29u);
    EXPECT_FALSE(remote.assign(std::string(30, 's')));
    EXPECT_EQ(remote.view(), std::string(29, 'r'));
    // A NUL inside the text is refused just as an overlong text is, and the old value stays.
    EXPECT_FALSE(remote.assign(std::string("a\0b", 3)));
    EXPECT_TRUE(remote.assign(""));
    EXPECT_TRUE(remote.empty());
    // A view without any pointer, as the address of a line cut short gives.
    ASSERT_TRUE(remote.assign("x"));
    // A default view has a null data pointer and still assigns as an empty text.
    EXPECT_TRUE(remote.assign(std::string_view()));
    EXPECT_TRUE(remote.empty());
}

TEST(FixedTextTest, PrefixTakesAtMostTheCapacity) {
    FixedText<50> name;
    // assignPrefix never refuses: the 60 bytes are cut to the 49 that fit.
    name.assignPrefix(std::string(60, 'n'));
    EXPECT_EQ(name.view(), std::string(49, 'n'));
    // Copying stops at an embedded NUL, so only "ab" is kept.
    name.assignPrefix(std::string("ab\0cd", 5));
    EXPECT_EQ(name.view(), "ab");
}

struct CommandLineCase {
    const char* remote;
    const char* expected;
};

class TunnelCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(TunnelCommandLineTest, IsBuiltAsTheTunnelProgramExpects) {
    EXPECT_EQ(
        FormatTunnelCommandLine("openvpngui_exit_event_0", "tovar.dat", "", GetParam().remote),
        GetParam().expected);
}

// When the remote is empty, the --remote and --ca parts are left out and the configuration name is
// put in quotes.
INSTANTIATE_TEST_SUITE_P(
    Forms, TunnelCommandLineTest,
    testing::Values(
        CommandLineCase{"1.2.3.4 1194",
                        "vpn.exe --service openvpngui_exit_event_0 0 --config tovar.dat  "
                        "--remote 1.2.3.4 1194 --ca ca.crt"},
        CommandLineCase{"vpn.example.net",
                        "vpn.exe --service openvpngui_exit_event_0 0 --config tovar.dat  "
                        "--remote vpn.example.net --ca ca.crt"},
        CommandLineCase{"",
                        "vpn.exe --service openvpngui_exit_event_0 0 --config "
                        "\"tovar.dat\"  "}));

}  // namespace
