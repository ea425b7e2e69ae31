/*
 * Reduces a node's series of echo round trips to counts, loss, median, jitter and extremes. It
 * then orders nodes by group, and within a group by a score built from those figures.
 * echoStatistics feeds rankScore, which ranksBefore uses only among nodes that answered.
 */
#include "net/echo_statistics.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qirvo::net {

namespace {

// Microseconds to whole milliseconds, halves rounded up.
int roundedMs(std::int64_t microseconds) { return static_cast<int>((microseconds + 500) / 1000); }

// The group a node falls in; lower groups rank first.
int rankGroup(const NodeMeasure& measure) {
    switch (measure.problem) {
        case ProbeProblem::None:
            // A node that was probed but answered nothing ranks after every node that answered.
            return measure.statistics.answered > 0 ? 0 : 1;
        case ProbeProblem::NoPermission:
            return 2;
        case ProbeProblem::Unresolvable:
            return 3;
    }
    return 3;
}

}  // namespace

EchoStatistics echoStatistics(std::span<const RoundTrip> roundTrips) {
    EchoStatistics result;
    result.sent = static_cast<int>(roundTrips.size());
    std::vector<std::int64_t> answered;
    answered.reserve(roundTrips.size());
    for (const RoundTrip& trip : roundTrips) {
        // Negative durations count as 0. Unanswered echoes are dropped, so jitter compares
        // neighbours among the answered ones only.
        if (trip) answered.push_back(std::max<std::int64_t>(trip->count(), 0));
    }
    result.answered = static_cast<int>(answered.size());
    if (result.sent > 0) {
        const int lost = result.sent - result.answered;
        // Rounds half up in integers: 3 sent and 1 lost give (200 + 3) / 6 = 33.
        result.lossPercent = (lost * 200 + result.sent) / (2 * result.sent);
    }
    if (answered.empty()) return result;

    std::int64_t differences = 0;
    for (std::size_t i = 1; i < answered.size(); ++i) {
        differences += answered[i] > answered[i - 1] ? answered[i] - answered[i - 1]
                                                     : answered[i - 1] - answered[i];
    }
    if (answered.size() > 1) {
        // For example, 10, 30 and 20 ms give (20000 + 10000) / 2 = 15000 µs, which is 15 ms.
        result.jitterMs = roundedMs(differences / static_cast<std::int64_t>(answered.size() - 1));
    }

    std::vector<std::int64_t> sorted = answered;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    const std::int64_t median =
        sorted.size() % 2 != 0 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    result.medianMs = roundedMs(median);
    result.bestMs = roundedMs(sorted.front());
    result.worstMs = roundedMs(sorted.back());
    return result;
}

int rankScore(const EchoStatistics& statistics) {
    // For example, a median of 40, loss of 5 % and jitter of 3 give 40 + 50 + 3 = 93.
    return statistics.medianMs + kLossPercentWeightMs * statistics.lossPercent +
           statistics.jitterMs;
}

bool ranksBefore(const NodeMeasure& a, const NodeMeasure& b) {
    const int groupA = rankGroup(a);
    const int groupB = rankGroup(b);
    if (groupA != groupB) return groupA < groupB;
    // Outside group 0, all nodes of one group are equal, so returning false both ways keeps the
    // order strict weak.
    return groupA == 0 && rankScore(a.statistics) < rankScore(b.statistics);
}

}  // namespace qirvo::net
