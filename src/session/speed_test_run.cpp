#include "session/speed_test_run.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "net/speed_test.h"

namespace qirvo::session {

SpeedTestRun::SpeedTestRun(platform::EventLoop& loop)
    : loop_(loop), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SpeedTestRun::~SpeedTestRun() {
    *alive_ = false;
    stop();
    if (thread_.joinable()) thread_.join();
}

void SpeedTestRun::start(net::EchoClient& client, const std::string& host,
                         std::function<void(int timeMs)> reply,
                         std::function<void(bool restart)> ended) {
    if (thread_.joinable()) thread_.join();  // its end was delivered: it is over
    restart_ = false;
    stop_ = false;
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t cleared = read(wake_.get(), &count, sizeof count);
    running_ = true;
    auto alive = std::weak_ptr<bool>(alive_);
    thread_ = std::thread([this, &client, host, reply = std::move(reply),
                           ended = std::move(ended), alive] {
        // The echo's socket and our wake-up together: a restart or a stop
        // ends the wait at once.
        const net::EchoWait wait = [this](int fd, int timeoutMs) {
            pollfd entries[2] = {{fd, POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            poll(entries, 2, timeoutMs);
            return !restart_.load() && !stop_.load();
        };
        const auto onGuiThread = [this, alive](std::function<void()> routine) {
            loop_.post([alive, routine = std::move(routine)] {
                const auto living = alive.lock();
                if (living && *living) routine();
            });
        };
        // An unresolvable host, a refused socket or a failed send ends the
        // test without a word; the lines already listed stay.
        net::runSpeedTest(
            client, host, wait,
            [&onGuiThread, &reply](int timeMs) { onGuiThread([reply, timeMs] { reply(timeMs); }); },
            [] {});
        const bool again = restart_.load() && !stop_.load();
        onGuiThread([this, ended, again] {
            running_ = false;
            ended(again);
        });
    });
}

void SpeedTestRun::restart() {
    if (!running_) return;
    restart_ = true;
    wake();
}

void SpeedTestRun::stop() {
    stop_ = true;
    wake();
}

void SpeedTestRun::wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wake_.get(), &one, sizeof one);
}

}  // namespace qirvo::session
