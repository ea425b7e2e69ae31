/*
 * Runs timers, descriptor watches and posted routines from one thread through poll(), for tests
 * that drive the loop themselves. after() and whenReadable() file a routine under a fresh id from
 * one counter shared by both maps. They return a Handle whose destruction erases that id from both
 * maps, so dropping the handle cancels the timer or watch. turn() polls the hand-over's wake
 * descriptor and every watched descriptor, with a timeout cut down to the nearest timer, then runs
 * posted routines, then ready watches, then due timers. runUntil() repeats 20 ms turns until its
 * condition holds or the bound passes.
 */
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/event_loop.h"
#include "platform/gui_hand_over.h"

namespace qirvo::test {

// An event loop over poll() for core tests: timers, descriptor watches and
// the hand-over, run by the test's own thread in runUntil().
class PollLoop : public platform::EventLoop {
public:
    std::unique_ptr<platform::LoopWatch> after(std::chrono::milliseconds delay,
                                               std::function<void()> routine) override {
        const int id = ++lastId_;
        timers_[id] = {Clock::now() + delay, std::move(routine)};
        return std::make_unique<Handle>(this, id);
    }

    std::unique_ptr<platform::LoopWatch> whenReadable(int fd,
                                                      std::function<void()> routine) override {
        const int id = ++lastId_;
        watches_[id] = {fd, std::move(routine)};
        return std::make_unique<Handle>(this, id);
    }

    void post(std::function<void()> routine) override { handOver_.post(std::move(routine)); }

    // Runs the loop until done() holds; false when it still does not after
    // the bound.
    template <typename Done>
    bool runUntil(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
        const auto end = Clock::now() + bound;
        while (!done()) {
            if (Clock::now() > end) return false;
            turn(std::chrono::milliseconds(20));
        }
        return true;
    }

    // One turn: waits at most slice for something to run, then runs it.
    void turn(std::chrono::milliseconds slice) {
        // Slot 0 is the hand-over's wake descriptor, and ids runs parallel to fds. Id 0 in slot 0
        // is never issued, because ids start at 1.
        std::vector<pollfd> fds{{handOver_.wakeFd(), POLLIN, 0}};
        std::vector<int> ids{0};
        for (const auto& [id, watch] : watches_) {
            fds.push_back({watch.fd, POLLIN, 0});
            ids.push_back(id);
        }
        auto wait = slice;
        for (const auto& [id, timer] : timers_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(timer.due - Clock::now());
            // An overdue timer makes the wait 0. With a 20 ms slice and a timer due in 7 ms, poll
            // waits 7 ms.
            if (left < wait) wait = left < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : left;
        }
        poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
        if (fds[0].revents != 0) handOver_.runPosted();
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            const auto found = watches_.find(ids[i]);
            if (found == watches_.end()) continue;  // dropped by an earlier routine
            // The copy keeps the function alive while the routine runs, even if it erases the
            // map's entry.
            auto routine = found->second.routine;   // may drop its own watch
            routine();
        }
        // Due ids are gathered first, so routines that add or drop timers do not disturb this
        // iteration. Timers dropped meanwhile are skipped below.
        std::vector<int> due;
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= Clock::now()) due.push_back(id);
        }
        for (int id : due) {
            const auto found = timers_.find(id);
            if (found == timers_.end()) continue;
            // The timer is moved out and erased before it runs, so each timer fires once and a
            // later handle release finds nothing.
            auto routine = std::move(found->second.routine);
            timers_.erase(found);
            routine();
        }
    }

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        Clock::time_point due;
        std::function<void()> routine;
    };
    struct Watch {
        int fd;
        std::function<void()> routine;
    };
    class Handle : public platform::LoopWatch {
    public:
        Handle(PollLoop* loop, int id) : loop_(loop), id_(id) {}
        ~Handle() override {
            // An id lives in only one map, so erasing from both is harmless. The loop must outlive
            // every handle.
            loop_->timers_.erase(id_);
            loop_->watches_.erase(id_);
        }

    private:
        PollLoop* loop_;
        int id_;
    };

    int lastId_ = 0;
    std::map<int, Timer> timers_;
    std::map<int, Watch> watches_;
    platform::GuiHandOver handOver_;
};

}  // namespace qirvo::test
