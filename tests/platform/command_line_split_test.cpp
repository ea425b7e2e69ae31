/*
 * Checks splitWindowsCommandLine against a table of lines and the words expected from each, one
 * parameterised test per row.
 */
#include "platform/command_line_split.h"

#include <gtest/gtest.h>

namespace {

using qirvo::platform::splitWindowsCommandLine;
using Words = std::vector<std::string>;

struct SplitCase {
    const char* line;
    Words words;
};

class SplitWindowsCommandLineTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitWindowsCommandLineTest, GivesTheWordsAWindowsProgramWouldSee) {
    EXPECT_EQ(splitWindowsCommandLine(GetParam().line), GetParam().words);
}

// Backslashes are plain except before a quote. An odd run gives half the backslashes and a literal
// quote (three then a quote give one backslash and a quote). An even run gives half and toggles
// quoting. A doubled quote inside quotes is one literal quote, an unclosed quote runs to the end,
// and an empty line gives one empty word.
INSTANTIATE_TEST_SUITE_P(
    Rules, SplitWindowsCommandLineTest,
    testing::Values(
        SplitCase{"vpn.exe --config tovar.dat  --remote 1.2.3.4 1194",
                  {"vpn.exe", "--config", "tovar.dat", "--remote", "1.2.3.4", "1194"}},
        SplitCase{"vpn.exe --config \"tovar.dat\"  ", {"vpn.exe", "--config", "tovar.dat"}},
        SplitCase{"a \"two words\"\tx", {"a", "two words", "x"}},
        SplitCase{"a \"\" b", {"a", "", "b"}},
        SplitCase{"a pre\"mid dle\"post", {"a", "premid dlepost"}},
        SplitCase{"a \\\\\\\"x", {"a", "\\\"x"}},    // 3 backslashes, quote
        SplitCase{"a \\\\\"x y\"", {"a", "\\x y"}},  // 2 backslashes, quote opens
        SplitCase{"a c:\\dir\\file", {"a", "c:\\dir\\file"}},
        SplitCase{"a \"say \"\"hi\"\"\"", {"a", "say \"hi\""}},
        SplitCase{"a \"open to the end", {"a", "open to the end"}},
        SplitCase{"\"C:\\Program Files\\vpn.exe\" -x", {"C:\\Program Files\\vpn.exe", "-x"}},
        SplitCase{"c:\\a\\\"b c", {"c:\\a\\\"b", "c"}},  // first word: backslashes are plain
        SplitCase{"", {""}}));

}  // namespace
