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
#include <string>
#include <string_view>

namespace qirvo::vpn {

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kBusDriver = "org.freedesktop.DBus";

constexpr const char* kSleepMatch =
    "type='signal',sender='org.freedesktop.login1',path='/org/freedesktop/login1',"
    "interface='org.freedesktop.login1.Manager',member='PrepareForSleep'";
constexpr const char* kOwnerMatch =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.login1'";

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// What the watch's thread keeps: logind's unique name on the bus as the
// bus itself last told it (empty: nobody owns the name). Any program on
// the bus can send a signal that claims logind's path and interface, and
// address it to us; only the name's owner is heard.
struct Listener {
    const platform::UniqueFd* wokeWrite;
    std::string logindOwner;
};

bool from(sd_bus_message* message, const std::string& sender) {
    const char* actual = sd_bus_message_get_sender(message);
    return actual != nullptr && !sender.empty() && sender == actual;
}

// PrepareForSleep(start): start is false once the machine is awake again.
int onPrepareForSleep(sd_bus_message* message, void* data, sd_bus_error*) {
    const auto& listener = *static_cast<Listener*>(data);
    int start = 1;
    if (!from(message, listener.logindOwner)) return 0;
    if (sd_bus_message_read(message, "b", &start) < 0 || start) return 0;
    [[maybe_unused]] const ssize_t n = write(listener.wokeWrite->get(), "w", 1);
    return 0;
}

// NameOwnerChanged(name, old, new) for logind's name, from the bus itself.
int onOwnerChanged(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& listener = *static_cast<Listener*>(data);
    const char* name = nullptr;
    const char* before = nullptr;
    const char* after = nullptr;
    if (!from(message, kBusDriver)) return 0;
    if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0) return 0;
    if (std::string_view(name) == kLogind) listener.logindOwner = after;
    return 0;
}

// The answer to GetNameOwner(logind): its unique name, or an error when
// nobody owns it.
int onOwnerAnswer(sd_bus_message* message, void* data, sd_bus_error*) {
    auto& listener = *static_cast<Listener*>(data);
    const char* owner = nullptr;
    if (sd_bus_message_is_method_error(message, nullptr) ||
        sd_bus_message_read(message, "s", &owner) < 0) {
        listener.logindOwner.clear();
        return 0;
    }
    listener.logindOwner = owner;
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
    Listener listener{&wokeWrite_, {}};
    // Asked without waiting for the answers: a bus that does not answer
    // holds up nothing. The owner's changes are watched before its name is
    // asked for; the bus answers in order, so the last word on it wins.
    if (sd_bus_add_match_async(bus.get(), nullptr, kOwnerMatch, onOwnerChanged, nullptr,
                               &listener) < 0 ||
        sd_bus_call_method_async(bus.get(), nullptr, kBusDriver, "/org/freedesktop/DBus",
                                 kBusDriver, "GetNameOwner", onOwnerAnswer, &listener, "s",
                                 kLogind) < 0 ||
        sd_bus_add_match_async(bus.get(), nullptr, kSleepMatch, onPrepareForSleep, nullptr,
                               &listener) < 0) {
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
