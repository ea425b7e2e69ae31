/*
 * Pins down the Exec line rules: splitting a line into words, quoting words back into a line that
 * splits the same, and expanding field codes for a start with no files. Each test runs a table of
 * cases under SCOPED_TRACE so a failure names its case.
 */
#include "games/exec_line.h"

#include <gtest/gtest.h>

namespace {

using namespace qirvo::games;
using Words = std::vector<std::string>;

TEST(ExecLineTest, SplitsByTheQuotingRules) {
    // Inside double quotes a backslash escapes only the double quote, backquote, dollar sign and
    // backslash; single quotes and a bare backslash group too; an empty line gives no words, and
    // an open quote or a trailing backslash gives nullopt.
    const struct {
        const char* line;
        std::optional<Words> words;
    } cases[] = {
        {"steam steam://rungameid/570", Words{"steam", "steam://rungameid/570"}},
        {"  a \t b  ", Words{"a", "b"}},
        {"", Words{}},
        {"\"/opt/My Game/run\" -x", Words{"/opt/My Game/run", "-x"}},
        {R"("a \"b\" \`c\` \$d \\e")", Words{R"(a "b" `c` $d \e)"}},
        {R"("keep \n \x")", Words{R"(keep \n \x)"}},  // other backslashes stay in quotes
        {"--dir=\"a b\"c", Words{"--dir=a bc"}},
        {"a \"\" b", Words{"a", "", "b"}},
        {"sh -c 'echo $HOME; ls'", Words{"sh", "-c", "echo $HOME; ls"}},
        {R"(a\ b c\\d)", Words{"a b", "c\\d"}},
        {"中文 游戏", Words{"中文", "游戏"}},
        {"\"open", std::nullopt},
        {"'open", std::nullopt},
        {"end\\", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitExecArguments(c.line), c.words);
    }
}

// Blanks, empty words and characters such as ; ~ ' # and $ bring quotes, while = and % and
// non-ASCII text do not.
TEST(ExecLineTest, QuotesWhatItMustAndReadsBackTheSame) {
    const struct {
        Words words;
        const char* line;
    } cases[] = {
        {{"steam", "steam://rungameid/570"}, "steam steam://rungameid/570"},
        {{"/opt/My Game/run", ""}, "\"/opt/My Game/run\" \"\""},
        {{"a\"b", "$HOME", "`x`", "c\\d"}, R"("a\"b" "\$HOME" "\`x\`" "c\\d")"},
        {{"a;b", "x=1", "~", "'q'", "#"}, R"("a;b" x=1 "~" "'q'" "#")"},
        {{"原神", "--名字=值"}, "原神 --名字=值"},
        {{"100%"}, "100%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(quoteExecArguments(c.words), c.line);
        EXPECT_EQ(splitExecArguments(quoteExecArguments(c.words)), c.words);
    }
}

TEST(ExecLineTest, ExpandsTheFieldCodesForAStartWithoutFiles) {
    // bare has no icon and no file, so %i and %k leave no empty word behind.
    const FieldValues values{"steam_icon_570", "Dota 2", "/usr/share/applications/dota.desktop"};
    const FieldValues bare{"", "Game", ""};
    // URL and file codes vanish, even inside a word; %% gives one percent sign; %d %D %n %N %v %m
    // are dropped; an unknown code or a lone % at the end makes the whole result nullopt.
    const struct {
        Words arguments;
        FieldValues values;
        std::optional<Words> expanded;
    } cases[] = {
        {{"game", "%U"}, values, Words{"game"}},
        {{"game", "%f", "%F", "%u", "-x"}, values, Words{"game", "-x"}},
        {{"game", "--open=%u"}, values, Words{"game", "--open="}},
        {{"game", "%i"}, values, Words{"game", "--icon", "steam_icon_570"}},
        {{"game", "%i"}, bare, Words{"game"}},
        {{"game", "--caption", "%c"}, values, Words{"game", "--caption", "Dota 2"}},
        {{"game", "%k"}, values, Words{"game", "/usr/share/applications/dota.desktop"}},
        {{"game", "%k"}, bare, Words{"game"}},
        {{"game", "100%%", "%%"}, values, Words{"game", "100%", "%"}},
        {{"game", "%d", "%D", "%n", "%N", "%v", "%m"}, values, Words{"game"}},
        {{"game", "%z"}, values, std::nullopt},
        {{"game", "50%"}, values, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(quoteExecArguments(c.arguments));
        EXPECT_EQ(expandFieldCodes(c.arguments, c.values), c.expanded);
    }
}

}  // namespace
