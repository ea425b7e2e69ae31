#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "net/icmp_echo.h"

namespace qirvo::net {

// The speed test: eight echoes to a node's host, one after another, each
// waiting up to a second, one result line per echo.
inline constexpr int kSpeedTestEchoes = 8;
inline constexpr int kSpeedTestWaitMs = 1000;

// The host of a server-list entry: its first word, words being separated by
// blanks (spaces or tabs). Empty when the entry holds no word.
std::string echoHost(std::string_view entry);

// The result line of one echo, node name and line in GBK. By the measured
// time t: "<name>    <   1 ms" for t = 0, "<name>    :=   <t> ms" below a
// second, "<name>    :=   Request timed out." from a second on. A negative
// time (which no clock gives) reads as 0.
std::string speedTestLine(std::string_view nodeName, int timeMs);

enum class SpeedTestEnd {
    Finished,  // all eight echoes were listed
    NoHost,    // the entry names no host: nothing was sent
    Failed,    // an echo failed (unresolvable host, socket refused, send error);
               // the echoes after it were skipped
    Stopped,   // the wait asked to stop; the echo under way was not listed
};

// Runs the echoes. After each echo that ended with a reply or a time-out,
// reported gets its measured time and then betweenEchoes runs (the window
// handles its pending events there).
SpeedTestEnd runSpeedTest(EchoClient& client, const std::string& host, const EchoWait& wait,
                          const std::function<void(int timeMs)>& reported,
                          const std::function<void()>& betweenEchoes);

}  // namespace qirvo::net
