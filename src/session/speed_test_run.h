#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/icmp_echo.h"
#include "platform/event_loop.h"
#include "platform/unique_fd.h"

namespace qirvo::session {

// One speed test at a time: the eight echoes run on a thread of their own,
// and each result and the end reach the GUI thread through the event loop's
// hand-over, in order. A restart or a stop ends the echo under way at once
// (its wait is woken), unlisted.
class SpeedTestRun {
public:
    explicit SpeedTestRun(platform::EventLoop& loop);
    ~SpeedTestRun();  // stops a run and waits for its thread; nothing more is reported
    SpeedTestRun(const SpeedTestRun&) = delete;
    SpeedTestRun& operator=(const SpeedTestRun&) = delete;

    // GUI thread. Starts the echoes to host with client, which must stay
    // until ended was called. reply gets each measured time; ended comes
    // last, with whether a restart was asked for meanwhile.
    void start(net::EchoClient& client, const std::string& host,
               std::function<void(int timeMs)> reply, std::function<void(bool restart)> ended);

    // From start() until ended was called.
    bool running() const { return running_; }

    // End the run early, to start over (restart) or for good (stop).
    void restart();
    void stop();

private:
    void wake();

    platform::EventLoop& loop_;
    platform::UniqueFd wake_;  // an eventfd: readable once a restart or a stop is asked
    std::atomic<bool> restart_{false};
    std::atomic<bool> stop_{false};
    bool running_ = false;
    std::thread thread_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace qirvo::session
