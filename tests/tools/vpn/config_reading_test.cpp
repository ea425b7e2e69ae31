// How "vpn.exe" reads a configuration: as openvpn 2.6 reads it, twice, by
// two readings that must agree, and written back so that openvpn reads the
// same entries.
#include "config_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/case_name.h"

namespace {

using namespace qirvo::vpn;
using Words = std::vector<std::string>;

// Each entry's words with a block's body appended as one last element. So {"ca", "AAA\r\n"} is a
// block tagged ca, read without brackets, whose body keeps its CRLF.
struct ReadCase {
    const char* what;
    std::string text;
    std::vector<Words> entries;  // the words of each entry, blocks as {TAG, BODY}
};

// Flattens each reading into the ReadCase layout, so one comparison covers words and block bodies.
std::vector<Words> wordsOf(const ConfigReading& reading) {
    std::vector<Words> found;
    for (const auto& entry : reading.entries) {
        Words words = entry.words;
        if (entry.block) words.push_back(*entry.block);
        found.push_back(words);
    }
    return found;
}

class ConfigReadTest : public testing::TestWithParam<ReadCase> {};

// The two readings must agree as whole ConfigReading values, not only in words. Writing the
// entries and reading them back must give the same words; here no fault is allowed on the second
// reading.
TEST_P(ConfigReadTest, BothReadingsTakeTheWordsOpenvpnTakes) {
    const ConfigReading first = readConfigText(GetParam().text);
    ASSERT_FALSE(first.fault) << first.fault->why;
    EXPECT_EQ(wordsOf(first), GetParam().entries);
    EXPECT_EQ(readConfigTextAgain(GetParam().text), first);

    // Written afresh, the entries read back the same.
    const ConfigReading again = readConfigText(writeConfigText(first.entries));
    ASSERT_FALSE(again.fault);
    EXPECT_EQ(wordsOf(again), GetParam().entries);
}

// LoneCrIsABlank: a CR inside a line parts words. Comment signs count only at a word's start
// ("a#b", "3;x"). A backslash escapes outside quotes and inside double quotes, but is kept inside
// single quotes. A quoted "<key>" still opens a block. Sixteen words is the most a line takes;
// seventeen fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigReadTest,
    testing::Values(
        ReadCase{"ByteOrderMarkOnLineOne", "\xEF\xBB\xBFplugin /x.so\n", {{"plugin", "/x.so"}}},
        ReadCase{"CrLfAndBlanks", "client\r\n\t dev  tun \r\n", {{"client"}, {"dev", "tun"}}},
        ReadCase{"LoneCrIsABlank", "plugin\rx\n", {{"plugin", "x"}}},
        ReadCase{"CommentsAtAWordsStartOnly",
                 "# all\n; all\nremote a#b 1 # rest\nverb 3;x\n",
                 {{"remote", "a#b", "1"}, {"verb", "3;x"}}},
        ReadCase{"QuotesOpenOnlyAtAWordsStart",
                 "verify-x509-name \"a b\" 'c d' e\"f g'h\n",
                 {{"verify-x509-name", "a b", "c d", "e\"f", "g'h"}}},
        ReadCase{"AClosingQuoteEndsTheWord", "\"ab\"cd \"\"#x\n", {{"ab", "cd", ""}}},
        ReadCase{"Backslashes",
                 "a\\ b \"c\\\"d\\\\\" 'e\\f' \\\"g \\ h\n",
                 {{"a b", "c\"d\\", "e\\f", "\"g", "h"}}},
        ReadCase{"DoubleDashDropped", "--client\n\"--verb\" 3\n", {{"client"}, {"verb", "3"}}},
        ReadCase{"InlineBlocks",
                 "<ca>\nAAA\r\n  </ca>  \n\"<key>\"\nBBB\n</key> \r\n",
                 {{"ca", "AAA\r\n"}, {"key", "BBB\n"}}},
        ReadCase{"NotABlockWithAQuoteAfterIt", "<ca>\"\"\n", {{"<ca>\"\""}}},
        ReadCase{"SixteenWords", "a b c d e f g h i j k l m n o p\n",
                 {{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}}},
        ReadCase{"LastLineWithoutLineEnd", "client\nverb 3", {{"client"}, {"verb", "3"}}}),
    qirvo::test::caseName<ReadCase>);

// A text both readings must refuse, and the line their faults must name.
struct FaultCase {
    const char* what;
    std::string text;
    int line;
};

class ConfigFaultTest : public testing::TestWithParam<FaultCase> {};

// Only the line is compared; each reading's why appears only in the failure message.
TEST_P(ConfigFaultTest, BothReadingsRefuseWhatOpenvpnReadsOtherwise) {
    const ConfigReading first = readConfigText(GetParam().text);
    ASSERT_TRUE(first.fault);
    EXPECT_EQ(first.fault->line, GetParam().line) << first.fault->why;
    const ConfigReading second = readConfigTextAgain(GetParam().text);
    ASSERT_TRUE(second.fault);
    EXPECT_EQ(second.fault->line, GetParam().line) << second.fault->why;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigFaultTest,
    testing::Values(
        FaultCase{"Nul", std::string("client\nremote a\0plugin x\n", 25), 2},
        FaultCase{"LineReadInPieces", "client\nsetenv X " + std::string(245, 'a') + " plugin x\n", 2},
        FaultCase{"ByteOrderMarkOnLineTwo", "client\n\xEF\xBB\xBFplugin x\n", 2},
        FaultCase{"NonAsciiByte", "verb 3\xA0\n", 1},
        FaultCase{"ControlByte", "verb \x01\n", 1},
        FaultCase{"UnclosedDoubleQuote", "remote \"a\n", 1},
        FaultCase{"UnclosedSingleQuote", "client\nremote 'a\n", 2},
        FaultCase{"BackslashBeforeALetter", "remote a\\b\n", 1},
        FaultCase{"BackslashBeforeACommentSign", "verb 3 \\# x\n", 1},
        FaultCase{"BackslashAtTheLinesEnd", "remote a\\\n", 1},
        FaultCase{"SeventeenWords", "a b c d e f g h i j k l m n o p q\n", 1},
        FaultCase{"BlockNeverClosed", "client\n<ca>\nAAA\n", 2},
        FaultCase{"TextAfterTheClosingTag", "<ca>\nAAA\n</ca> plugin x\n", 3},
        FaultCase{"AnotherTagInsideABlock", "<ca>\nAAA\n</cert>\nplugin x\n</ca>\n", 3},
        FaultCase{"NonAsciiInsideABlock", "<ca>\n\xC3\xA9\n</ca>\n", 2}),
    qirvo::test::caseName<FaultCase>);

}  // namespace
