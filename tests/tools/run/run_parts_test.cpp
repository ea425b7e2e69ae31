/*
 * Checks three small parts of the run tool, each against a table of inputs and expected results.
 * The first splits the command line into a help request, a usage error or the program to run. The
 * second picks the caller's own cgroup v2 path out of a cgroup listing and names a game's scope
 * unit. The third builds the one-line message printed when a route request does not end routed.
 * SCOPED_TRACE tags every failure with the input that caused it.
 */
#include <gtest/gtest.h>

#include "game_scope.h"
#include "games/route_protocol.h"
#include "own_cgroup.h"
#include "run_arguments.h"
#include "run_messages.h"

namespace {

using namespace qirvo;
using Words = std::vector<std::string>;
using Kind = run::RunArguments::Kind;

// The table fixes the rules. A leading '--' is dropped and everything after it passes on
// untouched, even another '--' or a dash-led name. Words after the program stay verbatim, empty
// ones included. '--help' alone is help, but with more words it is a usage error. A dash-led first
// word such as '-v', no words, '--' alone and an empty program name are also usage errors.
TEST(RunArgumentsTest, TakesTheProgramAndLeavesItsArgumentsAlone) {
    const struct {
        Words arguments;
        Kind kind;
        Words command;
    } cases[] = {
        {{"game"}, Kind::Run, {"game"}},
        {{"steam", "-applaunch", "570", "--", "-x"},
         Kind::Run,
         {"steam", "-applaunch", "570", "--", "-x"}},
        {{"--", "game", "--help"}, Kind::Run, {"game", "--help"}},
        {{"--", "-game"}, Kind::Run, {"-game"}},
        {{"--", "--"}, Kind::Run, {"--"}},
        {{"/opt/My Game/run", ""}, Kind::Run, {"/opt/My Game/run", ""}},
        {{"--help"}, Kind::Help, {}},
        {{"--help", "x"}, Kind::Usage, {}},
        {{"-v", "game"}, Kind::Usage, {}},
        {{}, Kind::Usage, {}},
        {{"--"}, Kind::Usage, {}},
        {{"", "x"}, Kind::Usage, {}},
    };
    for (const auto& c : cases) {
        // PrintToString renders the whole vector, so an empty word still shows in the trace of a
        // failing case.
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const run::RunArguments read = run::readRunArguments(c.arguments);
        EXPECT_EQ(read.kind, c.kind);
        // Help and usage results must carry an empty command, so one that still filled it fails
        // here.
        EXPECT_EQ(read.command, c.command);
    }
}

// Only a line with hierarchy id 0 and an empty controller list counts. Version 1 lines before it
// are skipped. The path keeps spaces and colons after the second colon and needs no final newline.
// A path ending in ' (deleted)', or text with no such line, yields nullopt.
TEST(OwnCgroupTest, ReadsTheCgroupV2Line) {
    const struct {
        const char* text;
        std::optional<std::string> path;
    } cases[] = {
        {"0::/user.slice/user-1000.slice/session-2.scope\n",
         "/user.slice/user-1000.slice/session-2.scope"},
        {"9:name=systemd:/\n4:memory:/a\n0::/\n", "/"},
        {"0::/a b:c/d", "/a b:c/d"},
        {"1:name=systemd:/user.slice\n", std::nullopt},  // cgroup v1 alone
        {"0::/qirvo-game-1 (deleted)\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run::cgroupV2PathIn(c.text), c.path);
    }
    // The pid is placed between a fixed prefix and the '.scope' suffix: 4242 gives
    // 'qirvo-game-4242.scope'.
    EXPECT_EQ(run::gameScopeName(4242), "qirvo-game-4242.scope");
}

// Routed yields an empty string, so nothing is printed. Any other outcome is one line starting
// 'qirvo-run: ', with a summary chosen by outcome kind and, for NotRouted, by the known reasons.
// The detail follows in parentheses, and an empty reason becomes 'the client gave no reason'.
TEST(RunMessagesTest, SayWhyTheGameIsNotRoutedInOneLine) {
    using Outcome = games::RouteOutcome;
    const struct {
        Outcome outcome;
        std::string said;
    } cases[] = {
        {{Outcome::Kind::Routed, ""}, ""},
        {{Outcome::Kind::NoClient,
          "nobody listens on /run/user/1000/qirvo-games (No such file or directory)"},
         "qirvo-run: 加速器未运行，游戏未经加速直接启动 (no client is running: nobody listens on "
         "/run/user/1000/qirvo-games (No such file or directory))"},
        {{Outcome::Kind::NoAnswer, "the client did not answer within 5000 ms"},
         "qirvo-run: 加速器没有应答，游戏未经加速直接启动 (the client did not answer within 5000 "
         "ms)"},
        {{Outcome::Kind::NotRouted, std::string(games::kReasonNotConnected)},
         "qirvo-run: 加速器未连接，游戏未经加速直接启动 (the client is not connected)"},
        {{Outcome::Kind::NotRouted, std::string(games::kReasonAllMode)},
         "qirvo-run: 当前为“全局加速”模式，游戏不单独加速 (the mode is 全局加速: everything the "
         "server "
         "routes goes through the tunnel)"},
        {{Outcome::Kind::NotRouted, games::refusedReason("the tunnel carries everything")},
         "qirvo-run: 加速器拒绝加速此游戏，游戏未经加速直接启动 (vpn.exe refused it: the tunnel "
         "carries everything)"},
        {{Outcome::Kind::NotRouted, "the tunnel is restarting"},
         "qirvo-run: 加速器未加速此游戏，游戏未经加速直接启动 (the tunnel is restarting)"},
        {{Outcome::Kind::NotRouted, ""},
         "qirvo-run: 加速器未加速此游戏，游戏未经加速直接启动 (the client gave no reason)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(run::notRoutedMessage(c.outcome), c.said);
    }
}

}  // namespace
