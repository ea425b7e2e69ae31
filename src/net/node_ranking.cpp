#include "net/node_ranking.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>

namespace qirvo::net {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxEchoes = 32;
constexpr std::size_t kMaxInFlight = 1024;
constexpr std::size_t kSequences = 65536;

// One node being probed.
struct Probe {
    std::size_t index = 0;
    std::unique_ptr<HostLookup> lookup;  // while its name is being looked up
    in_addr address{};
    int sent = 0;
    int settled = 0;  // echoes answered or given up
    Clock::time_point firstSent;
    std::vector<Clock::time_point> sentAt;
    std::vector<std::uint16_t> sequence;
    std::vector<bool> open;  // sent and neither answered nor given up
    std::vector<RoundTrip> roundTrips;
};

class Run {
public:
    Run(const std::vector<RankNode>& nodes, const RankSettings& settings,
        const std::function<void(const NodeResult&)>& report, const platform::StopSignal& stop)
        : nodes_(nodes),
          echoes_(std::clamp(settings.echoes, 1, kMaxEchoes)),
          interval_(std::max(settings.intervalMs, 0)),
          wait_(std::max(settings.waitMs, 0)),
          report_(report),
          stop_(stop),
          socket_(settings.socketKind, static_cast<std::uint16_t>(std::random_device()())),
          slots_(std::clamp<std::size_t>(settings.inFlight, 1, kMaxInFlight)),
          owner_(kSequences, -1) {}

    RankEnd run() {
        for (;;) {
            if (stop_.raised()) return RankEnd::Cancelled;
            fillSlots();
            const Clock::time_point now = Clock::now();
            bool busy = false;
            for (std::size_t slot = 0; slot < slots_.size(); ++slot) {
                if (!slots_[slot]) continue;
                step(slot, now);
                busy = busy || slots_[slot].has_value();
            }
            if (!busy && next_ == nodes_.size()) return RankEnd::Finished;
            if (!busy) continue;  // every slot ended at once: take the next nodes
            waitForEvents();
            receiveReplies();
        }
    }

private:
    void fillSlots() {
        for (std::optional<Probe>& slot : slots_) {
            while (!slot && next_ < nodes_.size() && !stop_.raised()) start(slot, next_++);
        }
    }

    void start(std::optional<Probe>& slot, std::size_t index) {
        const std::string& host = nodes_[index].host;
        if (host.empty()) return finish(index, {ProbeProblem::Unresolvable, {}});
        if (!socket_.valid()) return finish(index, {ProbeProblem::NoPermission, {}});
        Probe& probe = slot.emplace();
        probe.index = index;
        probe.lookup = std::make_unique<HostLookup>(host);
        probe.sentAt.resize(echoes_);
        probe.sequence.resize(echoes_);
        probe.open.assign(echoes_, false);
        probe.roundTrips.assign(echoes_, std::nullopt);
    }

    // Moves a probe on: its look-up, the echoes now due, the waits run out,
    // and its report once every echo is settled.
    void step(std::size_t slot, Clock::time_point now) {
        Probe& probe = *slots_[slot];
        if (probe.lookup) {
            if (!probe.lookup->ready()) return;
            const std::optional<in_addr> address = probe.lookup->address();
            probe.lookup.reset();
            if (!address) {
                const std::size_t index = probe.index;
                slots_[slot].reset();
                return finish(index, {ProbeProblem::Unresolvable, {}});
            }
            probe.address = *address;
            probe.firstSent = now;
        }
        while (probe.sent < echoes_ && now >= dueAt(probe, probe.sent)) send(slot, probe);
        for (int echo = 0; echo < probe.sent; ++echo) {
            if (probe.open[echo] && now >= probe.sentAt[echo] + wait_) settle(probe, echo);
        }
        if (probe.settled < echoes_) return;
        NodeMeasure measure{ProbeProblem::None, echoStatistics(probe.roundTrips)};
        const std::size_t index = probe.index;
        slots_[slot].reset();
        finish(index, measure);
    }

    // Each echo goes an interval after the one before it actually went, so
    // a late turn of the loop delays the rest instead of sending a burst.
    Clock::time_point dueAt(const Probe& probe, int echo) const {
        return echo == 0 ? probe.firstSent : probe.sentAt[echo - 1] + interval_;
    }

    void send(std::size_t slot, Probe& probe) {
        const int echo = probe.sent++;
        // A sequence number no echo in flight holds (the table has room for
        // far more than can be in flight).
        while (owner_[nextSequence_] >= 0) ++nextSequence_;
        const std::uint16_t sequence = nextSequence_++;
        probe.sentAt[echo] = Clock::now();
        if (!socket_.send(probe.address, sequence)) {
            ++probe.settled;  // not sent: lost
            return;
        }
        probe.sequence[echo] = sequence;
        probe.open[echo] = true;
        owner_[sequence] = static_cast<int>(slot * kMaxEchoes + echo);
    }

    void settle(Probe& probe, int echo) {
        probe.open[echo] = false;
        owner_[probe.sequence[echo]] = -1;
        ++probe.settled;
    }

    void finish(std::size_t index, const NodeMeasure& measure) {
        ++done_;
        report_(NodeResult{index, nodes_[index], measure, done_, nodes_.size()});
    }

    // Waits for a reply, a look-up's answer, the stop signal or the next
    // echo due or given up, whichever comes first.
    void waitForEvents() {
        std::vector<pollfd> fds;
        fds.push_back({socket_.fd(), POLLIN, 0});
        fds.push_back({stop_.fd(), POLLIN, 0});
        std::optional<Clock::time_point> wake;
        const auto wakeAt = [&wake](Clock::time_point at) {
            if (!wake || at < *wake) wake = at;
        };
        for (const std::optional<Probe>& slot : slots_) {
            if (!slot) continue;
            if (slot->lookup) {
                fds.push_back({slot->lookup->fd(), POLLIN, 0});
                continue;
            }
            if (slot->sent < echoes_) wakeAt(dueAt(*slot, slot->sent));
            for (int echo = 0; echo < slot->sent; ++echo) {
                if (slot->open[echo]) wakeAt(slot->sentAt[echo] + wait_);
            }
        }
        int timeoutMs = -1;
        if (wake) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now());
            timeoutMs = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
        }
        // Without a descriptor for the stop signal only its flag tells.
        if (stop_.fd() < 0 && (timeoutMs < 0 || timeoutMs > 100)) timeoutMs = 100;
        poll(fds.data(), fds.size(), timeoutMs);  // EINTR only shortens the wait
    }

    void receiveReplies() {
        while (const std::optional<EchoSocket::Reply> reply = socket_.receive()) {
            const Clock::time_point arrived = Clock::now();
            const int owner = owner_[reply->sequence];
            if (owner < 0) continue;  // late, after its echo was given up
            Probe& probe = *slots_[static_cast<std::size_t>(owner) / kMaxEchoes];
            const int echo = owner % kMaxEchoes;
            if (reply->from.s_addr != probe.address.s_addr) continue;
            probe.roundTrips[echo] =
                std::chrono::duration_cast<std::chrono::microseconds>(arrived - probe.sentAt[echo]);
            settle(probe, echo);
        }
    }

    const std::vector<RankNode>& nodes_;
    const int echoes_;
    const std::chrono::milliseconds interval_;
    const std::chrono::milliseconds wait_;
    const std::function<void(const NodeResult&)>& report_;
    const platform::StopSignal& stop_;
    EchoSocket socket_;
    std::vector<std::optional<Probe>> slots_;
    std::vector<int> owner_;  // by sequence: slot * kMaxEchoes + echo, -1 for none
    std::uint16_t nextSequence_ = static_cast<std::uint16_t>(std::random_device()());
    std::size_t next_ = 0;
    std::size_t done_ = 0;
};

}  // namespace

RankEnd rankNodes(const std::vector<RankNode>& nodes, const RankSettings& settings,
                  const std::function<void(const NodeResult&)>& report,
                  const platform::StopSignal& stop) {
    return Run(nodes, settings, report, stop).run();
}

}  // namespace qirvo::net
