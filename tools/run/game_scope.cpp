/*
 * Asks the user's systemd over sd-bus to put a process into a transient scope, then waits for the
 * outcome. startGameScope opens the user bus and installs a JobRemoved match whose callback,
 * onJobRemoved, fills a local Heard record. It then sends StartTransientUnit and processes bus
 * messages until the job path from the reply appears among the heard removals or the deadline
 * passes. Every bus object is held by a unique_ptr with a matching deleter, so each early return
 * releases it. Failures are sorted into NoUserManager or Failed.
 */
#include "game_scope.h"

#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qirvo::run {

namespace {

// Destination, object path and interface shared by the signal match and the method call.
constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";

using Kind = ScopeOutcome::Kind;

struct BusUnref {
    // Flushes queued outgoing messages before closing and dropping the reference.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct ErrorFree {
    void operator()(sd_bus_error* error) const { sd_bus_error_free(error); }
};

// The jobs whose end we heard of, and how each ended.
struct Heard {
    // Filled only while sd_bus_process dispatches the match, and scanned by the wait loop after
    // each dispatch.
    std::vector<std::pair<std::string, std::string>> removed;  // job path, result
};

// JobRemoved(id, job, unit, result).
int onJobRemoved(sd_bus_message* message, void* data, sd_bus_error*) {
    uint32_t id = 0;
    const char* job = nullptr;
    const char* unit = nullptr;
    const char* result = nullptr;
    // The strings point into the message, so emplace_back copies them. An unreadable signal is
    // skipped, and returning 0 lets processing go on.
    if (sd_bus_message_read(message, "uoss", &id, &job, &unit, &result) >= 0)
        static_cast<Heard*>(data)->removed.emplace_back(job, result);
    return 0;
}

uint64_t nowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Monotonic microseconds, unaffected by wall-clock changes; 2 s and 500000 ns give 2000500.
    return static_cast<uint64_t>(now.tv_sec) * 1000000 + static_cast<uint64_t>(now.tv_nsec) / 1000;
}

ScopeOutcome outcome(Kind kind, std::string detail) { return {kind, std::move(detail)}; }

std::string busError(const sd_bus_error& error, int result) {
    // Prefers the bus error's name and message; otherwise the sd-bus return is a negated errno.
    if (sd_bus_error_is_set(&error))
        return std::string(error.name) + (error.message ? std::string(": ") + error.message : "");
    return std::strerror(-result);
}

// The call could not reach a user manager: no bus, or nobody owns
// systemd's name on it.
bool noManager(const sd_bus_error& error, int result) {
    if (sd_bus_error_has_names(&error, SD_BUS_ERROR_SERVICE_UNKNOWN,
                               SD_BUS_ERROR_NAME_HAS_NO_OWNER))
        return true;
    // A bus that tried to start systemd for us (its service file there,
    // systemd not running) and failed.
    if (sd_bus_error_is_set(&error) &&
        std::string_view(error.name).starts_with("org.freedesktop.DBus.Error.Spawn."))
        return true;
    // Takes the errno from the bus error when one is set, else the negated return, and treats
    // missing socket or connection errors as no manager.
    const int cause = sd_bus_error_is_set(&error) ? sd_bus_error_get_errno(&error) : -result;
    return cause == ENOENT || cause == ECONNREFUSED || cause == ENOTCONN || cause == ECONNRESET;
}

uint64_t usecLeft(uint64_t deadline) {
    const uint64_t now = nowUs();
    // A deadline already passed yields 1 µs, not 0, which sd_bus_call would take as its default
    // timeout.
    return deadline > now ? deadline - now : 1;
}

}  // namespace

// pid 4242 gives "qirvo-game-4242.scope".
std::string gameScopeName(pid_t pid) { return "qirvo-game-" + std::to_string(pid) + ".scope"; }

ScopeOutcome startGameScope(pid_t pid, std::string_view description,
                            std::chrono::milliseconds bound) {
    // A bound of 1500 ms puts the deadline 1500000 µs after now; the call and the wait both draw
    // on this one deadline.
    const uint64_t deadline =
        nowUs() + static_cast<uint64_t>(std::chrono::microseconds(bound).count());
    sd_bus* opened = nullptr;
    int result = sd_bus_open_user(&opened);
    if (result < 0)
        return outcome(Kind::NoUserManager, std::string("no user bus: ") + std::strerror(-result));
    const std::unique_ptr<sd_bus, BusUnref> bus(opened);
    // The job's end is listened for before the job is asked for; the bus
    // takes a connection's messages in order, so the match is in place
    // before the call arrives. A bus that is not there shows at the call.
    Heard heard;
    sd_bus_slot* match = nullptr;
    result = sd_bus_match_signal_async(bus.get(), &match, kSystemd, kManagerPath, kManager,
                                       "JobRemoved", onJobRemoved, nullptr, &heard);
    if (result < 0)
        return outcome(Kind::Failed, std::string("cannot listen: ") + std::strerror(-result));
    // Releasing the slot removes the match, so the callback cannot run after heard is gone.
    const std::unique_ptr<sd_bus_slot, SlotUnref> matchSlot(match);

    sd_bus_message* made = nullptr;
    result = sd_bus_message_new_method_call(bus.get(), &made, kSystemd, kManagerPath, kManager,
                                            "StartTransientUnit");
    // Wrapped even when creation failed; made is then null and the deleter is not run.
    const std::unique_ptr<sd_bus_message, MessageUnref> call(made);
    const std::string name = gameScopeName(pid);
    // Copied into std::string because the append calls need null-terminated text, which a
    // string_view does not promise.
    const std::string slice(kGamesSlice);
    const std::string text(description);
    // A systemd that is not running is not started by the bus for this.
    if (result >= 0) result = sd_bus_message_set_auto_start(call.get(), 0);
    if (result >= 0) result = sd_bus_message_append(call.get(), "ss", name.c_str(), "fail");
    // Properties go in an array of (name, variant) pairs: PIDs as an array with one element, then
    // Slice and Description.
    if (result >= 0) result = sd_bus_message_open_container(call.get(), 'a', "(sv)");
    if (result >= 0)
        result =
            sd_bus_message_append(call.get(), "(sv)", "PIDs", "au", 1, static_cast<uint32_t>(pid));
    if (result >= 0)
        result = sd_bus_message_append(call.get(), "(sv)", "Slice", "s", slice.c_str());
    if (result >= 0)
        result = sd_bus_message_append(call.get(), "(sv)", "Description", "s", text.c_str());
    if (result >= 0) result = sd_bus_message_close_container(call.get());
    // The trailing auxiliary-units argument is an empty array.
    if (result >= 0) result = sd_bus_message_append(call.get(), "a(sa(sv))", 0);
    // Each step runs only while result is non-negative, so the first failure skips the rest and is
    // reported here.
    if (result < 0)
        return outcome(Kind::Failed, std::string("cannot ask: ") + std::strerror(-result));

    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The guard frees the error's contents on every return path.
    const std::unique_ptr<sd_bus_error, ErrorFree> errorGuard(&error);
    sd_bus_message* answered = nullptr;
    result = sd_bus_call(bus.get(), call.get(), usecLeft(deadline), &error, &answered);
    const std::unique_ptr<sd_bus_message, MessageUnref> reply(answered);
    if (result < 0) {
        return outcome(noManager(error, result) ? Kind::NoUserManager : Kind::Failed,
                       busError(error, result));
    }
    const char* job = nullptr;
    if (sd_bus_message_read(reply.get(), "o", &job) < 0 || job == nullptr)
        return outcome(Kind::Failed, "systemd's answer names no job");
    const std::string ours(job);

    for (;;) {
        // Scanned before waiting, since the signal may already have been dispatched by an earlier
        // pass through the loop.
        for (const auto& [removed, jobResult] : heard.removed) {
            if (removed != ours) continue;
            // Only "done" counts as placed; any other job result fails with its text.
            if (jobResult == "done") return outcome(Kind::Placed, {});
            return outcome(Kind::Failed, "the scope's job ended \"" + jobResult + "\"");
        }
        result = sd_bus_process(bus.get(), nullptr);
        if (result < 0)
            return outcome(Kind::Failed, std::string("the bus failed: ") + std::strerror(-result));
        // A message was handled and may have been the JobRemoved, so the list is rescanned before
        // any wait.
        if (result > 0) continue;
        const uint64_t now = nowUs();
        if (now >= deadline) {
            return outcome(Kind::Failed, "systemd did not start the scope within " +
                                             std::to_string(bound.count()) + " ms");
        }
        // Waits at most the time left; an interrupted wait just goes around the loop again.
        result = sd_bus_wait(bus.get(), deadline - now);
        if (result < 0 && result != -EINTR)
            return outcome(Kind::Failed, std::string("the bus failed: ") + std::strerror(-result));
    }
}

}  // namespace qirvo::run
