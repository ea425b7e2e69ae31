/*
 * Tests the speed-test helpers: the output line for a measured time, the host taken from a server
 * entry, and the run loop. ScriptedEcho stands in for the network: it records each host asked and
 * hands out queued results, then a 5 ms reply once the queue is empty. run() collects every
 * reported time and counts the pump calls. The runs show eight echoes when all go through, an
 * early end with earlier times kept on a failure or a stop, and no echo at all without a host.
 */
#include "net/speed_test.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

using qirvo::net::EchoOutcome;
using qirvo::net::EchoResult;
using qirvo::net::SpeedTestEnd;

TEST(SpeedTestLine, FormatByMeasuredTime) {
    struct Case {
        int timeMs;
        const char* line;
    };
    // Times below 1, including negative ones, give "<   1 ms". Times 1 to 999 are printed as "N
    // ms", and 1000 or more read as timed out.
    const Case cases[] = {
        {-5, "N1    <   1 ms"},
        {0, "N1    <   1 ms"},
        {1, "N1    :=   1 ms"},
        {10, "N1    :=   10 ms"},
        {999, "N1    :=   999 ms"},
        {1000, "N1    :=   Request timed out."},
        {1001, "N1    :=   Request timed out."},
        {60000, "N1    :=   Request timed out."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qirvo::net::speedTestLine("N1", c.timeMs), c.line) << c.timeMs;
    }
    // The node name is taken as it is: GBK bytes, blanks, or nothing.
    EXPECT_EQ(qirvo::net::speedTestLine("\xC9\xCF\xBA\xA3 1", 7),
              "\xC9\xCF\xBA\xA3 1    :=   7 ms");
    // With an empty name the line still starts with the four-space gap.
    EXPECT_EQ(qirvo::net::speedTestLine("", 0), "    <   1 ms");
}

TEST(SpeedTestHost, FirstWordOfTheEntry) {
    struct Case {
        const char* entry;
        const char* host;
    };
    const Case cases[] = {
        {"1.2.3.4 1194 udp", "1.2.3.4"},
        {"1.2.3.4", "1.2.3.4"},
        {"vpn.example\t443 tcp", "vpn.example"},
        {"  1.2.3.4  1194", "1.2.3.4"},
        {"", ""},
        {"   ", ""},
    };
    // The host is the first word split on spaces or tabs, with leading blanks skipped; a blank
    // entry gives an empty host.
    for (const Case& c : cases) EXPECT_EQ(qirvo::net::echoHost(c.entry), c.host) << c.entry;
}

// Hands out scripted results and records the hosts asked.
class ScriptedEcho : public qirvo::net::EchoClient {
public:
    std::deque<EchoResult> results;
    std::vector<std::string> hosts;
    EchoResult echo(const std::string& host, int timeoutMs, const qirvo::net::EchoWait&) override {
        // Every echo must be asked with a 1000 ms timeout, the same value at which speedTestLine
        // starts printing a timeout.
        EXPECT_EQ(timeoutMs, 1000);
        hosts.push_back(host);
        // Once the script is used up, each echo replies in 5 ms. That is where the five trailing
        // 5s in the eight-echo test come from.
        if (results.empty()) return {EchoOutcome::Reply, 5};
        const EchoResult next = results.front();
        results.pop_front();
        return next;
    }
};

struct RunRecord {
    SpeedTestEnd end;
    std::vector<int> reported;
    int pumps = 0;
};

RunRecord run(ScriptedEcho& echo, const std::string& host) {
    RunRecord out;
    // The report callback appends each time, and the pump callback counts the calls after each
    // echo.
    out.end = qirvo::net::runSpeedTest(
        echo, host, qirvo::net::pollWait, [&](int ms) { out.reported.push_back(ms); },
        [&] { ++out.pumps; });
    return out;
}

TEST(SpeedTestRun, EightEchoesEachReportedThenPumped) {
    ScriptedEcho echo;
    echo.results = {
        {EchoOutcome::Reply, 0}, {EchoOutcome::TimedOut, 1003}, {EchoOutcome::Reply, 42}};
    const RunRecord result = run(echo, "1.2.3.4");
    EXPECT_EQ(result.end, SpeedTestEnd::Finished);
    // A TimedOut echo still reports its 1003 ms. Three scripted results plus five defaults make
    // the eight reports.
    EXPECT_EQ(result.reported, (std::vector<int>{0, 1003, 42, 5, 5, 5, 5, 5}));
    EXPECT_EQ(result.pumps, 8);
    EXPECT_EQ(echo.hosts, std::vector<std::string>(8, "1.2.3.4"));
}

TEST(SpeedTestRun, FailureSkipsTheRestAndKeepsWhatWasListed) {
    for (EchoOutcome failure :
         {EchoOutcome::Unresolvable, EchoOutcome::SocketRefused, EchoOutcome::SendFailed}) {
        ScriptedEcho echo;
        echo.results = {{EchoOutcome::Reply, 3}, {EchoOutcome::Reply, 4}, {failure, 0}};
        const RunRecord result = run(echo, "h");
        EXPECT_EQ(result.end, SpeedTestEnd::Failed);
        // The failing third echo was sent (three hosts asked), but only the two earlier times were
        // reported.
        EXPECT_EQ(result.reported, (std::vector<int>{3, 4}));
        EXPECT_EQ(echo.hosts.size(), 3U);
    }
}

TEST(SpeedTestRun, StopListsNothingOfTheEchoUnderWay) {
    ScriptedEcho echo;
    echo.results = {{EchoOutcome::Reply, 3}, {EchoOutcome::Stopped, 0}};
    const RunRecord result = run(echo, "h");
    EXPECT_EQ(result.end, SpeedTestEnd::Stopped);
    EXPECT_EQ(result.reported, std::vector<int>{3});
    // The Stopped echo was sent, but nothing of it is reported.
    EXPECT_EQ(echo.hosts.size(), 2U);
}

TEST(SpeedTestRun, NoHostSendsNothing) {
    ScriptedEcho echo;
    const RunRecord result = run(echo, "");
    EXPECT_EQ(result.end, SpeedTestEnd::NoHost);
    // An empty host ends the run before any echo or pump.
    EXPECT_TRUE(echo.hosts.empty());
    EXPECT_EQ(result.pumps, 0);
}

}  // namespace
