/*
 * Turns a server-list entry into an echo host, formats one result line per echo, and runs a speed
 * test's echoes through an EchoClient, stopping at the first echo that ends in neither a reply nor
 * a time-out.
 */
#include "net/speed_test.h"

namespace qirvo::net {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string echoHost(std::string_view entry) {
    std::size_t begin = 0;
    while (begin < entry.size() && isBlank(entry[begin])) ++begin;
    std::size_t end = begin;
    while (end < entry.size() && !isBlank(entry[end])) ++end;
    return std::string(entry.substr(begin, end - begin));
}

std::string speedTestLine(std::string_view nodeName, int timeMs) {
    std::string line(nodeName);
    if (timeMs <= 0) return line + "    <   1 ms";
    // A time equal to the wait, 1000, already reads as timed out.
    if (timeMs < kSpeedTestWaitMs) return line + "    :=   " + std::to_string(timeMs) + " ms";
    return line + "    :=   Request timed out.";
}

SpeedTestEnd runSpeedTest(EchoClient& client, const std::string& host, const EchoWait& wait,
                          const std::function<void(int timeMs)>& reported,
                          const std::function<void()>& betweenEchoes) {
    if (host.empty()) return SpeedTestEnd::NoHost;
    for (int echo = 1; echo <= kSpeedTestEchoes; ++echo) {
        const EchoResult result = client.echo(host, kSpeedTestWaitMs, wait);
        switch (result.outcome) {
            case EchoOutcome::Reply:
            case EchoOutcome::TimedOut:
                // A time-out is reported with its measured time as well, which speedTestLine
                // prints as timed out.
                reported(result.timeMs);
                betweenEchoes();
                break;
            case EchoOutcome::Stopped:
                return SpeedTestEnd::Stopped;
            case EchoOutcome::Unresolvable:
            case EchoOutcome::SocketRefused:
            case EchoOutcome::SendFailed:
                return SpeedTestEnd::Failed;
        }
    }
    return SpeedTestEnd::Finished;
}

}  // namespace qirvo::net
