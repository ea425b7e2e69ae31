#include "resume_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

namespace qirvo::vpn {

namespace {

constexpr const char* kSleepMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// PrepareForSleep(start): start is false once the machine is awake again.
int onPrepareForSleep(sd_bus_message* message, void* wokeWrite, sd_bus_error*) {
    int start = 1;
    if (sd_bus_message_read(message, "b", &start) < 0 || start) return 0;
    [[maybe_unused]] const ssize_t n =
        write(static_cast<const platform::UniqueFd*>(wokeWrite)->get(), "w", 1);
    return 0;
}

// Milliseconds from now until a time of the monotonic clock in
// microseconds, for poll: -1 for none.
int msUntil(uint64_t untilUs) {
    if (untilUs == UINT64_MAX) return -1;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nowUs =
        static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
    if (untilUs <= nowUs) return 0;
    return static_cast<int>(std::min<uint64_t>((untilUs - nowUs + 999) / 1000, 60000));
}

bool makePipe(platform::UniqueFd& readEnd, platform::UniqueFd& writeEnd) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
    return true;
}

}  // namespace

ResumeWatch::ResumeWatch() {
    if (!makePipe(woke_, wokeWrite_) || !makePipe(end_, endWrite_)) return;
    thread_ = std::thread([this] { run(); });
}

ResumeWatch::~ResumeWatch() {
    if (thread_.joinable()) {
        [[maybe_unused]] const ssize_t n = write(endWrite_.get(), "e", 1);
        thread_.join();
    }
}

bool ResumeWatch::takeWakeUp() {
    bool woke = false;
    char bytes[16];
    while (read(woke_.get(), bytes, sizeof bytes) > 0) woke = true;
    return woke;
}

void ResumeWatch::run() {
    sd_bus* opened = nullptr;
    if (sd_bus_open_system(&opened) < 0) return;
    const std::unique_ptr<sd_bus, BusUnref> bus(opened);
    // Asked without waiting for the answer: a bus that does not answer
    // holds up nothing.
    if (sd_bus_add_match_async(bus.get(), nullptr, kSleepMatch, onPrepareForSleep, nullptr,
                               &wokeWrite_) < 0) {
        return;
    }
    for (;;) {
        int processed;
        while ((processed = sd_bus_process(bus.get(), nullptr)) > 0) {
        }
        // The bus went away (or never answered the connection): nothing
        // more is watched.
        if (processed < 0) return;
        pollfd entries[2] = {{sd_bus_get_fd(bus.get()), 0, 0}, {end_.get(), POLLIN, 0}};
        const int events = sd_bus_get_events(bus.get());
        if (entries[0].fd < 0 || events < 0) return;
        entries[0].events = static_cast<short>(events);
        uint64_t until = UINT64_MAX;
        if (sd_bus_get_timeout(bus.get(), &until) < 0) until = UINT64_MAX;
        const int timeoutMs = msUntil(until);
        if (poll(entries, 2, timeoutMs) < 0 && errno != EINTR) return;
        if (entries[1].revents != 0) return;
    }
}

}  // namespace qirvo::vpn
