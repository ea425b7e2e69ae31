#pragma once

#include <chrono>
#include <optional>
#include <span>

namespace qirvo::net {

// What a node's series of echoes comes to. All times are whole milliseconds,
// rounded to the nearest; the fields other than sent, answered and
// lossPercent are 0 when nothing was answered.
struct EchoStatistics {
    int sent = 0;
    int answered = 0;
    // Of the answered round trips; of an even count, the mean of the middle two.
    int medianMs = 0;
    int lossPercent = 0;  // unanswered share of those sent, 0 to 100, rounded to the nearest
    int jitterMs = 0;     // mean absolute difference of successive answered round trips
    int bestMs = 0;
    int worstMs = 0;

    bool operator==(const EchoStatistics&) const = default;
};

// One entry per echo sent, in the order sent: its round trip, or nothing
// when it was not answered in time.
using RoundTrip = std::optional<std::chrono::microseconds>;
EchoStatistics echoStatistics(std::span<const RoundTrip> roundTrips);

// Why a node has no statistics.
enum class ProbeProblem {
    None,          // it was probed (whether it answered or not)
    NoPermission,  // no ICMP socket may be opened by this user
    Unresolvable,  // its host is empty or has no IPv4 address
};

struct NodeMeasure {
    ProbeProblem problem = ProbeProblem::None;
    EchoStatistics statistics;

    bool answered() const { return problem == ProbeProblem::None && statistics.answered > 0; }
};

// A loss of 1 % weighs as much as 10 ms more of round trip.
inline constexpr int kLossPercentWeightMs = 10;

// The score of a node that answered: median + 10 ms per 1 % loss + jitter.
// Lower is better.
int rankScore(const EchoStatistics& statistics);

// The ranking order, a strict weak order: nodes that answered by score,
// then those that answered nothing, then those that could not be probed
// for want of permission, and the unresolvable last. Nodes it holds equal
// keep their list order under a stable sort.
bool ranksBefore(const NodeMeasure& a, const NodeMeasure& b);

}  // namespace qirvo::net
