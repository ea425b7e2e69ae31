/*
 * Tests how a server list copy fills the line and node boxes, how the remembered line and node
 * indexes are stored under a registry key, and how index text is parsed. The fixture writes a list
 * file with three lines and points MachineRegistry at a folder inside the temporary folder.
 * initialBoxes combines the parsed ServerList with what readRememberedChoice found, and
 * choiceToStore decides what is saved back.
 */
#include "serverlist/server_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "serverlist/download.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace qirvo::serverlist;
using qirvo::platform::MachineRegistry;
using Names = std::vector<std::string>;

// Two lines in GBK: 电信 with a prompt node and two servers, 网通 with one.
const std::string kDianxin = "\xB5\xE7\xD0\xC5";
const std::string kWangtong = "\xCD\xF8\xCD\xA8";
const std::string kPrompt = "\xC7\xEB\xD1\xA1\xD4\xF1\xB7\xFE\xCE\xF1\xC6\xF7";  // 请选择服务器
// The list uses CRLF line ends and ends with a line that has no nodes, so index cases can point at
// an empty line. The value of sh1 carries a port and protocol after the address.
const std::string kList = "[" + kDianxin + "]\r\n" + kPrompt + "=0\r\nsh1=1.2.3.4 1194 udp\r\n" +
                          "sh2=5.6.7.8\r\n[" + kWangtong + "]\r\nbj1=9.9.9.9\r\n[empty]\r\n";

class ServerChoice : public testing::Test {
protected:
    // The registry root is only named here. remember creates it through createKey, and each case
    // removes it first.
    void SetUp() override {
        listPath_ = folder_ + "/brenixlist.txt";
        std::ofstream(listPath_, std::ios::binary) << kList;
        root_ = folder_ + "/registry";
    }

    // Writes only the values given, so a case can leave either index absent while the key itself
    // exists.
    void remember(const std::optional<std::string>& line, const std::optional<std::string>& node) {
        const auto key = MachineRegistry(root_).createKey(kChoiceKey);
        ASSERT_TRUE(key.has_value());
        if (line) {
            ASSERT_TRUE(key->writeString(kLineIndexValue, *line));
        }
        if (node) {
            ASSERT_TRUE(key->writeString(kNodeIndexValue, *node));
        }
    }

    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
    std::string listPath_;
    std::string root_;
};

TEST_F(ServerChoice, StartBoxesFollowTheRememberedIndexes) {
    const Names lines = {kDianxin, kWangtong, "empty"};
    const Names dianxinNodes = {kPrompt, "sh1", "sh2"};
    const struct {
        const char* what;
        bool keyExists;
        std::optional<std::string> line, node;
        int lineSelected;
        Names nodes;
        int nodeSelected;
    } cases[] = {
        {"no key: first line, first node", false, {}, {}, 0, dianxinNodes, 0},
        {"key without values", true, {}, {}, 0, dianxinNodes, 0},
        {"both remembered", true, "1", "0", 1, {"bj1"}, 0},
        {"node of the first line", true, "0", "2", 0, dianxinNodes, 2},
        {"line index out of range", true, "5", "0", -1, {}, -1},
        {"no line chosen last time", true, "-1", "-1", -1, {}, -1},
        {"node index out of range", true, "1", "3", 1, {"bj1"}, -1},
        {"node without line: applied to the first line", true, {}, "1", 0, dianxinNodes, 1},
        {"line without nodes", true, "2", "0", 2, {}, -1},
        {"not decimal counts as absent", true, "abc", "0x1", 0, dianxinNodes, 0},
        {"too large counts as absent; a line end after a number is fine", true, "99999999999",
         "1\n", 0, dianxinNodes, 1},
    };
    for (const auto& c : cases) {
        // Clearing the root before each case keeps values written by an earlier case out of the
        // next.
        fs::remove_all(root_);
        if (c.keyExists) remember(c.line, c.node);
        const ServerBoxes boxes =
            initialBoxes(ServerList(listPath_), readRememberedChoice(MachineRegistry(root_)));
        EXPECT_EQ(boxes.lines.items, lines) << c.what;
        EXPECT_EQ(boxes.lines.selected, c.lineSelected) << c.what;
        EXPECT_EQ(boxes.nodes.items, c.nodes) << c.what;
        EXPECT_EQ(boxes.nodes.selected, c.nodeSelected) << c.what;
    }
}

TEST_F(ServerChoice, ChangingTheLineRefillsTheNodesAndSelectsTheFirst) {
    const ServerList list(listPath_);
    // A line with nodes gets index 0 selected; an empty or unknown line gives no items and -1.
    const BoxContent wangtong = nodesOfLine(list, kWangtong);
    EXPECT_EQ(wangtong.items, Names{"bj1"});
    EXPECT_EQ(wangtong.selected, 0);
    const BoxContent empty = nodesOfLine(list, "empty");
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.selected, -1);
    EXPECT_TRUE(nodesOfLine(list, "").items.empty());
}

TEST_F(ServerChoice, NodeValueIsTheWholeEndpointOrEmpty) {
    const ServerList list(listPath_);
    // Node keys match regardless of case, so SH1 finds sh1. The value is the whole text after '=',
    // and the prompt node's value is returned unchanged.
    EXPECT_EQ(list.nodeValue(kDianxin, "SH1"), "1.2.3.4 1194 udp");
    EXPECT_EQ(list.nodeValue(kDianxin, kPrompt), "0");
    EXPECT_EQ(list.nodeValue(kWangtong, "sh1"), "");
    EXPECT_EQ(list.nodeValue("", ""), "");
    // A missing file reads like an empty list.
    EXPECT_EQ(ServerList(folder_ + "/missing").nodeValue(kDianxin, "sh1"), "");
}

TEST_F(ServerChoice, SavedChoiceReadsBackAndNoStoreIsSilent) {
    // A node index of -1 is stored and read back unchanged.
    EXPECT_TRUE(saveRememberedChoice(MachineRegistry(root_), 1, -1));
    const RememberedChoice read = readRememberedChoice(MachineRegistry(root_));
    EXPECT_TRUE(read.keyOpened);
    EXPECT_EQ(read.line, 1);
    EXPECT_EQ(read.node, -1);

    const std::string fileRoot = folder_ + "/a-file";
    std::ofstream(fileRoot) << "x";
    // A registry root that is a regular file makes saving fail. Reading reports the same case only
    // through keyOpened being false.
    EXPECT_FALSE(saveRememberedChoice(MachineRegistry(fileRoot), 1, 0));
    EXPECT_FALSE(readRememberedChoice(MachineRegistry(fileRoot)).keyOpened);
}

TEST_F(ServerChoice, TheCopyIsReadOnlyWhenItIsARegularFileOfOurs) {
    EXPECT_EQ(ServerList(listPath_).lines().size(), 3u);  // left by a killed run: still used
    const std::string link = folder_ + "/linked.txt";
    fs::create_symlink(listPath_, link);
    // Through a symbolic link the list reads as empty, even though the target is the same file
    // read successfully above.
    EXPECT_TRUE(ServerList(link).lines().empty());
    EXPECT_EQ(ServerList(link).nodeValue(kDianxin, "sh1"), "");
    // Only root can hand the file to another owner. Owner 65534 is not the test's uid 0, so the
    // copy is then refused and reads as empty.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(listPath_.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(ServerList(listPath_).lines().empty());
    }
}

TEST(StoredChoice, NothingIsStoredWhenNoListFilledTheBoxes) {
    const struct {
        int lineItems, line, node;
        std::optional<StoredChoice> stored;
    } cases[] = {
        {0, -1, -1, std::nullopt},  // download failed, no usable copy
        {2, -1, -1, StoredChoice{-1, -1}},
        {2, 1, 0, StoredChoice{1, 0}},
        {3, 2, -1, StoredChoice{2, -1}},
    };
    // Nothing is stored only when there are no line items; otherwise the indexes are kept as
    // given, including -1.
    for (const auto& c : cases) {
        EXPECT_EQ(choiceToStore(c.lineItems, c.line, c.node), c.stored) << c.lineItems;
    }
}

TEST(ChoiceIndex, OnlyDecimalIntegersWithBlanksAround) {
    // Leading blanks and trailing line ends are accepted. A plus sign, inner blanks or line ends,
    // hex, fractions, values outside int and non-ASCII bytes all give no value. 2147483647 is
    // accepted and 2147483648 is refused.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0", 0},
        {"12", 12},
        {"-1", -1},
        {"2147483647", 2147483647},
        {"", {}},
        {"-", {}},
        {"+1", {}},
        {" 1", 1},
        {"2\n", 2},
        {"-1\r\n", -1},
        {" \n", {}},
        {"1 2", {}},
        {"1\n2", {}},
        {"0x10", {}},
        {"1.5", {}},
        {"2147483648", {}},
        {"-99999999999", {}},
        {"\xB5\xE7", {}},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parseChoiceIndex(text), expected) << text;
}

TEST(LocalCopy, PathInTheTemporaryFolder) {
    // The file name follows the folder's trailing slash. No folder, or an empty one, gives an
    // empty path.
    EXPECT_EQ(localCopyPath(std::string("/home/user/tmp/")), "/home/user/tmp/brenixlist.txt");
    EXPECT_EQ(localCopyPath(std::nullopt), "");
    EXPECT_EQ(localCopyPath(std::string()), "");
}

}  // namespace

namespace {

TEST(PromptNode, EmptyOrAskingForAChoice) {
    struct Case {
        const char* name;
        std::string node;
        bool prompt;
    };
    const std::string ask = "\xC7\xEB\xD1\xA1\xD4\xF1";                           // 请选择
    const std::string chooseServer = "\xD1\xA1\xD4\xF1\xB7\xFE\xCE\xF1\xC6\xF7";  // 选择服务器
    // A node counts as a prompt when it is empty or contains either byte sequence starting on a
    // character boundary. A single blank, a prefix of a sequence, or the same bytes beginning
    // inside a two-byte character do not count.
    const Case cases[] = {
        {"empty", "", true},
        {"please choose", ask, true},
        {"choose a server", chooseServer, true},
        {"inside other text", "ABC" + ask + "xyz", true},
        {"after Chinese", "\xB5\xE7\xD0\xC5" + chooseServer, true},
        {"server name", "sh1", false},
        {"blank", " ", false},
        {"half of the prompt", "\xC7\xEB\xD1\xA1", false},
        // The bytes of 请选择 spread over four other characters.
        {"across character boundaries", "\x81\xC7\xEB\xD1\xA1\xD4\xF1\x41", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isPromptNode(c.node), c.prompt) << c.name;
}

}  // namespace
