// The pure pieces of "vpn.exe": its command line, the management texts, the
// credential answers, the lines it adds, and the line splitter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "client_commands.h"
#include "credential_answer.h"
#include "line_splitter.h"
#include "management_text.h"
#include "push_reply.h"
#include "tunnel_notices.h"
#include "vpn_arguments.h"

namespace {

using namespace qirvo::vpn;
using Words = std::vector<std::string>;

// One row of the argument table: the words given to parseVpnArguments, whether it must accept
// them, and which of them it must hand on to the tunnel process unchanged and in order.
struct ArgumentCase {
    const char* name;
    Words words;
    bool accepted;
    Words passedOn;  // when accepted
};

// Parameterised over ArgumentCase so each row runs as its own test, named by the row's name.
class VpnArgumentsTest : public testing::TestWithParam<ArgumentCase> {};

TEST_P(VpnArgumentsTest, AcceptsTheClientsFormsAndRefusesTheRest) {
    const ParsedArguments parsed = parseVpnArguments(GetParam().words);
    ASSERT_EQ(parsed.arguments.has_value(), GetParam().accepted) << parsed.error;
    // A refusal only needs a non-empty error; for an accepted row the event name and config file
    // can be checked against fixed values because every accepted row begins with kService.
    if (!parsed.arguments) {
        EXPECT_FALSE(parsed.error.empty());
        return;
    }
    EXPECT_EQ(parsed.arguments->stopEventName, "openvpngui_exit_event_0");
    EXPECT_EQ(parsed.arguments->configFile, "tovar.dat");
    EXPECT_EQ(parsed.arguments->openvpnOptions, GetParam().passedOn);
    const Words& words = GetParam().words;
    // gamesOnly must be true exactly when "--games-only" appears anywhere in the words, while the
    // GameModeIsOurs row shows the flag itself is kept out of openvpnOptions.
    EXPECT_EQ(parsed.arguments->gamesOnly,
              std::find(words.begin(), words.end(), "--games-only") != words.end());
}

// The shortest accepted form: "--service", the stop event name, the word "0", then "--config" and
// a file name; the refusal rows show that this order, the "0" and a non-empty file name are all
// required.
const Words kService = {"--service", "openvpngui_exit_event_0", "0", "--config", "tovar.dat"};

// Appends extra words after the service form, so each row differs from BareForm only in what
// follows it.
Words with(Words more) {
    Words words = kService;
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// Options the tool keeps for itself (--management and its kin, --log-append, a second --config,
// --daemon) are refused rather than passed on, as is a stray word like "extra"; other options such
// as --remote and --verb pass on as given.
INSTANTIATE_TEST_SUITE_P(
    Lines, VpnArgumentsTest,
    testing::Values(
        ArgumentCase{"BareForm", kService, true, {}},
        ArgumentCase{"RemoteForm",
                     with({"--remote", "10.0.0.1", "1194", "--ca", "ca.crt"}),
                     true,
                     {"--remote", "10.0.0.1", "1194", "--ca", "ca.crt"}},
        ArgumentCase{"OtherOptionsPassOn", with({"--verb", "4"}), true, {"--verb", "4"}},
        ArgumentCase{"Nothing", {}, false, {}},
        ArgumentCase{"NoConfig", {"--service", "e", "0"}, false, {}},
        ArgumentCase{
            "ServiceNotFirst", {"--config", "tovar.dat", "--service", "e", "0"}, false, {}},
        ArgumentCase{
            "ServiceWordNotZero", {"--service", "e", "1", "--config", "tovar.dat"}, false, {}},
        ArgumentCase{"EventMissing", {"--service", "--config", "0", "--config", "x"}, false, {}},
        ArgumentCase{"EmptyConfigName", {"--service", "e", "0", "--config", ""}, false, {}},
        ArgumentCase{"StrayWord", with({"extra"}), false, {}},
        ArgumentCase{"ManagementIsOurs", with({"--management", "/tmp/s", "unix"}), false, {}},
        ArgumentCase{"ManagementKinIsOurs", with({"--management-client"}), false, {}},
        ArgumentCase{"LogWouldHideTheOutput", with({"--log-append", "x.log"}), false, {}},
        ArgumentCase{"SecondConfig", with({"--config", "other.conf"}), false, {}},
        ArgumentCase{"Daemon", with({"--daemon"}), false, {}},
        ArgumentCase{"GameModeIsOurs",
                     with({"--games-only", "--remote", "10.0.0.1", "--ca", "ca.crt"}),
                     true,
                     {"--remote", "10.0.0.1", "--ca", "ca.crt"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A relative name is joined to the folder with exactly one slash whether or not the folder ends in
// one; a name starting with "/" is kept as given.
TEST(VpnArgumentsTest, FilesResolveInTheFolderUnlessAbsolute) {
    EXPECT_EQ(resolveInFolder("/opt/qirvo", "tovar.dat"), "/opt/qirvo/tovar.dat");
    EXPECT_EQ(resolveInFolder("/opt/qirvo/", "ca.crt"), "/opt/qirvo/ca.crt");
    EXPECT_EQ(resolveInFolder("/opt/qirvo", "/etc/ca.crt"), "/etc/ca.crt");
}

TEST(ManagementTextTest, WordsAreQuotedWithBackslashesBeforeQuotesAndBackslashes) {
    EXPECT_EQ(quoteManagementWord("alice"), "\"alice\"");
    EXPECT_EQ(quoteManagementWord(""), "\"\"");
    EXPECT_EQ(quoteManagementWord("a b"), "\"a b\"");
    EXPECT_EQ(quoteManagementWord("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
    EXPECT_EQ(quoteManagementWord("\xb2\xe2\xca\xd4"), "\"\xb2\xe2\xca\xd4\"");  // GBK as is
    // Both commands name the realm "Auth", quote their value, and end in a newline, so the two can
    // be sent together as one text.
    EXPECT_EQ(authCommands("u", "p w"), "username \"Auth\" \"u\"\npassword \"Auth\" \"p w\"\n");
}

// Expected reading of one management line; a row that leaves a field as "" expects that field to
// come back empty.
struct ManagementCase {
    const char* line;
    ManagementNote note;
    const char* address;
    const char* reason;
    // Given last with a default so rows that expect no remote address can leave it out.
    const char* remote = "";
};

// Only lines starting with ">" count; CONNECTED is Connected only with SUCCESS, taking the fourth
// and fifth comma fields as local and remote address and leaving a missing one empty; RECONNECTING
// takes its reason from the third field; only the 'Auth' realm's request or failure is acted on.
TEST(ManagementTextTest, ReadsTheNotificationsWeActOn) {
    const ManagementCase cases[] = {
        {">PASSWORD:Need 'Auth' username/password", ManagementNote::NeedAuth, "", ""},
        {">PASSWORD:Verification Failed: 'Auth'", ManagementNote::AuthFailed, "", ""},
        {">PASSWORD:Need 'Private Key' password", ManagementNote::Other, "", ""},
        {">STATE:1797099450,CONNECTED,SUCCESS,10.214.7.2,10.213.7.2,1194,,",
         ManagementNote::Connected, "10.214.7.2", "", "10.213.7.2"},
        {">STATE:1797099450,CONNECTED,ERROR,10.214.7.2,10.213.7.2,1194,,", ManagementNote::Other,
         "", ""},
        {">STATE:1797099450,CONNECTED,SUCCESS", ManagementNote::Connected, "", ""},
        {">STATE:1797099450,CONNECTED,SUCCESS,10.214.7.2", ManagementNote::Connected, "10.214.7.2",
         ""},
        {">STATE:1797099458,RECONNECTING,server-pushed-connection-reset,,,,,",
         ManagementNote::Reconnecting, "", "server-pushed-connection-reset"},
        {">STATE:1797099450,ASSIGN_IP,,10.214.7.2,,,,", ManagementNote::Other, "", ""},
        {">STATE:", ManagementNote::Other, "", ""},
        {">BYTECOUNT:12,x", ManagementNote::Other, "", ""},
        {">BYTECOUNT:12", ManagementNote::Other, "", ""},
        {"SUCCESS: real-time state notification set to ON", ManagementNote::Other, "", ""},
        {"x>PASSWORD:Need 'Auth'", ManagementNote::Other, "", ""},
    };
    // Each line is streamed into the failure message so a failing row can be told apart from the
    // others.
    for (const auto& c : cases) {
        const ManagementLine read = readManagementLine(c.line);
        EXPECT_EQ(read.note, c.note) << c.line;
        EXPECT_EQ(read.localAddress, c.address) << c.line;
        EXPECT_EQ(read.remoteAddress, c.remote) << c.line;
        EXPECT_EQ(read.reason, c.reason) << c.line;
    }
}

// The second count is the largest unsigned 64-bit value, so this passes only if the reading keeps
// that full range; the table above shows a byte count without two numbers is Other.
TEST(ManagementTextTest, ReadsTheByteCounts) {
    const ManagementLine read = readManagementLine(">BYTECOUNT:4096,18446744073709551615");
    EXPECT_EQ(read.note, ManagementNote::ByteCount);
    EXPECT_EQ(read.bytesIn, 4096u);
    EXPECT_EQ(read.bytesOut, 18446744073709551615u);
}

// A message holds one command per line, ending in "\n" or "\r\n", with blank lines skipped; "game"
// must be the whole first word and be followed by a non-empty path, which may contain spaces,
// otherwise the line comes back as Unknown with its full text.
TEST(ClientCommandsTest, ReadsTheCommandsOfAMessage) {
    using Kind = ClientCommand::Kind;
    const struct {
        const char* message;
        std::vector<ClientCommand> commands;
    } cases[] = {
        {"game /user.slice/qirvo-game-1.scope", {{Kind::Game, "/user.slice/qirvo-game-1.scope"}}},
        {"traffic\r\ngame /a b\n\n", {{Kind::Traffic, ""}, {Kind::Game, "/a b"}}},
        {"game ", {{Kind::Unknown, "game "}}},
        {"games /a", {{Kind::Unknown, "games /a"}}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readClientCommands(c.message), c.commands) << c.message;
}

// The far end is the route-gateway address, or under net30 topology the second ifconfig word;
// "dhcp", a subnet topology with no gateway, or a line without the PUSH_REPLY control message give
// none.
TEST(PushReplyTest, TheFarEndIsTheRouteGatewayOrThePointToPointPeer) {
    const std::string lead = "2026-12-13 15:53:21 PUSH: Received control message: 'PUSH_REPLY,";
    const struct {
        std::string line;
        const char* farEnd;  // "" for none
    } cases[] = {
        {lead + "route-gateway 10.214.41.1,topology subnet,ifconfig 10.214.41.2 255.255.255.0'",
         "10.214.41.1"},
        {lead + "topology net30,ifconfig 10.8.0.6 10.8.0.5,peer-id 0'", "10.8.0.5"},
        {lead + "topology subnet,ifconfig 10.214.41.2 255.255.255.0'", ""},
        {lead + "route-gateway dhcp'", ""},
        {"2026-12-13 15:53:21 route-gateway 10.1.1.1", ""},
    };
    for (const auto& c : cases) {
        const auto found = farEndOfPushReply(c.line);
        EXPECT_EQ(found.value_or(""), c.farEnd) << c.line;
    }
    EXPECT_EQ(firstAddressOfSubnet("10.214.41.7", "255.255.255.0"), "10.214.41.1");
    EXPECT_EQ(firstAddressOfSubnet("10.8.0.6", "255.255.255.252"), "10.8.0.5");
    EXPECT_EQ(firstAddressOfSubnet("tun", "255.0.0.0"), "");
}

// A single trailing "\n" or "\r\n" is removed, while a second line end, a lone CR or LF inside, or
// a NUL byte refuses the answer, as does anything longer than kMaxAnswer.
TEST(CredentialAnswerTest, OneLineEndIsDroppedAndLineBreaksInsideAreRefused) {
    const struct {
        std::string read;
        bool accepted;
        std::string answer;
    } cases[] = {
        {"alice", true, "alice"},
        {"\n", true, ""},
        {"alice\n", true, "alice"},
        {"alice\r\n", true, "alice"},
        {"p w ", true, "p w "},
        {"\xb2\xe2\xca\xd4", true, "\xb2\xe2\xca\xd4"},
        {"a\nb", false, ""},
        {"a\rb", false, ""},
        {std::string("a\0b", 3), false, ""},
        {"alice\n\n", false, ""},
        {std::string(kMaxAnswer, 'x'), true, std::string(kMaxAnswer, 'x')},
        {std::string(kMaxAnswer + 1, 'x'), false, ""},
    };
    for (const auto& c : cases) {
        const CredentialAnswer answer = readCredentialAnswer(c.read, "account name");
        ASSERT_EQ(answer.text.has_value(), c.accepted) << c.read;
        if (answer.text) {
            EXPECT_EQ(*answer.text, c.answer);
        } else {
            // A refusal must name what was being read, here the label passed as the second
            // argument.
            EXPECT_NE(answer.error.find("account name"), std::string::npos);
        }
    }
}

TEST(TunnelNoticesTest, TheAddressStandsWhereTheClientReadsIt) {
    const std::string line = addressNotice("10.214.7.2", "255.255.255.0", "tun0");
    const std::string marker = "Notified TAP-Win32 driver to set a DHCP IP";
    ASSERT_EQ(line.find(marker), 0u);
    // Offset 54 is the 42 characters of the marker plus the 12 of "/netmask of ", so the address
    // must start exactly there.
    EXPECT_EQ(line.substr(54, 11), "10.214.7.2/");
    EXPECT_EQ(line, marker + "/netmask of 10.214.7.2/255.255.255.0 on interface tun0");
    // The restart notice must carry "process restarting" even when no reason is given.
    EXPECT_NE(restartNotice("ping-restart").find("process restarting"), std::string::npos);
    EXPECT_NE(restartNotice("").find("process restarting"), std::string::npos);
}

TEST(TunnelNoticesTest, FindsTheDeviceAndNetmaskOfAnAddress) {
    const auto loopback = findInterfaceAddress("127.0.0.1");
    ASSERT_TRUE(loopback);
    EXPECT_EQ(loopback->device, "lo");
    EXPECT_EQ(loopback->netmask, "255.0.0.0");
    // Five dotted parts or free text are not addresses and give no result.
    EXPECT_FALSE(findInterfaceAddress("192.0.2.254.1"));
    EXPECT_FALSE(findInterfaceAddress("not an address"));
}

TEST(LineSplitterTest, SplitsOnLfDropsOneCrAndKeepsThePartialLine) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    const auto take = [&](std::string_view line) { lines.emplace_back(line); };
    // "a" loses its CR, the empty text between two LFs is a line of its own, and "c" is held
    // because no LF follows it yet.
    splitter.feed("a\r\nb\n\nc", take);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", ""}));
    // The held "c" is joined to the next feed, and only the one CR right before the LF is dropped,
    // leaving "cd\r".
    splitter.feed("d\r\r\n", take);
    EXPECT_EQ(lines.back(), "cd\r");
    splitter.feed("tail", take);
    // takeRest hands back what is held and clears it; the next check relies on that, since a
    // leftover "tail" would turn the second line into seven x's instead of three.
    EXPECT_EQ(splitter.takeRest(), "tail");

    lines.clear();
    // A line longer than kLongest is cut: its first kLongest characters come out as one line and
    // the 3 left over as the next when the LF arrives.
    splitter.feed(std::string(LineSplitter::kLongest + 3, 'x') + "\n", take);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), LineSplitter::kLongest);
    EXPECT_EQ(lines[1], "xxx");
}

// Only --remote with a host and an optional short numeric port, and --ca with a file, are allowed,
// in either order; a missing value, including when the next word starts with "--", names the
// option itself, and any other word is refused by name.
TEST(CapableOptionsTest, OnlyTheClientsOwnOptionsFollowTheConfiguration) {
    const struct {
        Words options;
        const char* refused;  // the option named in the refusal; empty: allowed
    } cases[] = {
        {{}, ""},
        {{"--remote", "10.0.0.1"}, ""},
        {{"--remote", "vpn.example", "1194", "--ca", "ca.crt"}, ""},
        {{"--ca", "ca.crt", "--remote", "10.0.0.1", "1194"}, ""},
        {{"--remote", "10.0.0.1", "1194", "udp"}, "udp"},
        {{"--remote", "10.0.0.1", "119x"}, "119x"},
        {{"--remote", "10.0.0.1", "1194111"}, "1194111"},
        {{"--remote"}, "--remote"},
        {{"--remote", "--up", "/tmp/x"}, "--remote"},
        {{"--ca"}, "--ca"},
        {{"--verb", "4"}, "--verb"},
        {{"--plugin", "/tmp/x.so"}, "--plugin"},
        {{"--script-security", "2"}, "--script-security"},
        {{"--remote", "10.0.0.1", "--up", "/tmp/x"}, "--up"},
    };
    for (const auto& c : cases) {
        const std::string said = refusedCapableOption(c.options);
        // An empty refused text marks a row that must pass with an empty result.
        if (*c.refused == 0) {
            EXPECT_EQ(said, "") << testing::PrintToString(c.options);
        } else {
            // The refusal must quote the offending word in exactly this form.
            EXPECT_NE(said.find(std::string("\"") + c.refused + "\" is not allowed"),
                      std::string::npos)
                << said;
        }
    }
}

}  // namespace
