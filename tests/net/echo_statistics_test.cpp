/*
 * Tests the echo measurements that rank nodes. echoStatistics turns a series of round trips, lost
 * ones included, into counts, a loss percent and millisecond figures. rankScore folds those
 * figures into one number, and ranksBefore orders whole node measures by outcome class, then by
 * score. The helpers build NodeMeasure values directly, without sending any echo.
 */
#include "net/echo_statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using qirvo::net::EchoStatistics;
using qirvo::net::NodeMeasure;
using qirvo::net::ProbeProblem;
using qirvo::net::RoundTrip;
using std::chrono::microseconds;

// Round trips written in microseconds; -1 for an echo that was lost.
std::vector<RoundTrip> trips(std::initializer_list<long> micros) {
    // A negative value gives a default RoundTrip, the form of a lost echo; any other value becomes
    // a round trip of that many microseconds.
    std::vector<RoundTrip> result;
    for (long us : micros) {
        result.push_back(us < 0 ? RoundTrip{} : RoundTrip{microseconds(us)});
    }
    return result;
}

TEST(EchoStatistics, SummarisesASeries) {
    struct Case {
        const char* name;
        std::vector<RoundTrip> trips;
        EchoStatistics expected;  // sent, answered, median, loss, jitter, best, worst
    };
    // Even count: the sorted 10, 20, 30 and 40 ms give a median of (20+30)/2 = 25. Jitter is the
    // mean change between successive answers in sent order, (20+10+20)/3 = 16.7, rounded to 17.
    // Sub-millisecond: the median of 1049.5 µs gives 1, best 400 µs gives 0, worst 1500 µs rounds
    // up to 2, and the jitter of (200+899+1)/3 µs gives 0.
    const Case cases[] = {
        {"nothing sent", {}, {0, 0, 0, 0, 0, 0, 0}},
        {"one echo", trips({12'000}), {1, 1, 12, 0, 0, 12, 12}},
        {"one echo of ten answered",
         trips({-1, -1, -1, 7'000, -1, -1, -1, -1, -1, -1}),
         {10, 1, 7, 90, 0, 7, 7}},
        {"all lost", trips({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}), {10, 0, 0, 100, 0, 0, 0}},
        // The median stands; the spike shows in the worst and, up and down
        // again, twice in the jitter: (0+0+0+0+90+90+0+0+0) / 9 = 20.
        {"a single spike",
         trips({10'000, 10'000, 10'000, 10'000, 10'000, 100'000, 10'000, 10'000, 10'000, 10'000}),
         {10, 10, 10, 0, 20, 10, 100}},
        {"even count: mean of the middle two",
         trips({30'000, 10'000, 20'000, 40'000}),
         {4, 4, 25, 0, 17, 10, 40}},
        // Successive answered round trips: lost echoes in between are skipped.
        {"jitter over the answered only",
         trips({10'000, -1, 20'000, -1, 40'000}),
         {5, 3, 20, 40, 15, 10, 40}},
        {"under a millisecond rounds to the nearest",
         trips({400, 600, 1'499, 1'500}),
         {4, 4, 1, 0, 0, 0, 2}},
        {"loss rounds to the nearest percent", trips({5'000, -1, 5'000}), {3, 2, 5, 33, 0, 5, 5}},
        {"two of three lost", trips({-1, 5'000, -1}), {3, 1, 5, 67, 0, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EchoStatistics got = qirvo::net::echoStatistics(c.trips);
        EXPECT_EQ(got.sent, c.expected.sent);
        EXPECT_EQ(got.answered, c.expected.answered);
        EXPECT_EQ(got.medianMs, c.expected.medianMs);
        EXPECT_EQ(got.lossPercent, c.expected.lossPercent);
        EXPECT_EQ(got.jitterMs, c.expected.jitterMs);
        EXPECT_EQ(got.bestMs, c.expected.bestMs);
        EXPECT_EQ(got.worstMs, c.expected.worstMs);
    }
}

// Builds a ten-echo measure with equal median, best and worst; answered is derived from the loss,
// e.g. 30 % gives 7 answered.
NodeMeasure answered(int median, int loss, int jitter) {
    EchoStatistics s;
    s.sent = 10;
    s.answered = 10 - loss / 10;
    s.medianMs = s.bestMs = s.worstMs = median;
    s.lossPercent = loss;
    s.jitterMs = jitter;
    return {ProbeProblem::None, s};
}
// Ten echoes sent and all lost; answered and the millisecond fields keep their defaults.
NodeMeasure silent() {
    EchoStatistics s;
    s.sent = 10;
    s.lossPercent = 100;
    return {ProbeProblem::None, s};
}
// A measure that failed before any echo, carrying default statistics.
NodeMeasure failed(ProbeProblem problem) { return {problem, {}}; }

TEST(EchoStatistics, ScoreIsMedianPlusTenMsPerPercentLossPlusJitter) {
    struct Case {
        NodeMeasure measure;
        int score;
    };
    // E.g. a median of 35 ms, 30 % loss and jitter 4 give 35 + 30 * 10 + 4 = 339.
    const Case cases[] = {
        {answered(20, 0, 0), 20},
        {answered(20, 10, 0), 120},
        {answered(20, 0, 7), 27},
        {answered(35, 30, 4), 35 + 300 + 4},
    };
    for (const Case& c : cases) EXPECT_EQ(qirvo::net::rankScore(c.measure.statistics), c.score);
}

TEST(EchoStatistics, RankingOrder) {
    // The cases fix the class order: any node that answered, however lossy (900 + 900 + 50 =
    // 1850), ranks before a silent one, silent before NoPermission, and NoPermission before
    // Unresolvable. Among answering nodes, 120 ms lossless scores 120 against 22 + 100 = 122.
    struct Case {
        const char* name;
        NodeMeasure first;
        NodeMeasure second;
    };
    // In each case first ranks strictly before second.
    const Case cases[] = {
        {"lower median", answered(20, 0, 0), answered(21, 0, 0)},
        {"10 % loss outweighs 99 ms", answered(120, 0, 0), answered(22, 10, 0)},
        {"jitter counts once", answered(30, 0, 5), answered(20, 0, 16)},
        {"a lossy node that answered before a silent one", answered(900, 90, 50), silent()},
        {"silent before no permission", silent(), failed(ProbeProblem::NoPermission)},
        {"no permission before unresolvable", failed(ProbeProblem::NoPermission),
         failed(ProbeProblem::Unresolvable)},
        {"answered before unresolvable", answered(999, 0, 0), failed(ProbeProblem::Unresolvable)},
    };
    // Checking both directions shows the order is strict: second must never rank before first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(qirvo::net::ranksBefore(c.first, c.second));
        EXPECT_FALSE(qirvo::net::ranksBefore(c.second, c.first));
    }
}

TEST(EchoStatistics, EqualScoresKeepListOrderUnderAStableSort) {
    // median 30 = median 20 + jitter 10; two silent and two unresolvable nodes.
    struct Entry {
        int index;
        NodeMeasure measure;
    };
    // Scores: entry 6 is 5, entry 2 is 30 and entry 5 is 20 + 10 = 30.
    std::vector<Entry> list = {
        {0, failed(ProbeProblem::Unresolvable)},
        {1, silent()},
        {2, answered(30, 0, 0)},
        {3, failed(ProbeProblem::Unresolvable)},
        {4, silent()},
        {5, answered(20, 0, 10)},
        {6, answered(5, 0, 0)},
    };
    // ranksBefore is false both ways for equal scores and for two nodes of the same failure class.
    // stable_sort therefore keeps such entries in list order: 2 before 5, 1 before 4, and 0 before
    // 3.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return qirvo::net::ranksBefore(a.measure, b.measure);
    });
    std::vector<int> order;
    for (const Entry& e : list) order.push_back(e.index);
    EXPECT_EQ(order, (std::vector<int>{6, 2, 5, 1, 4, 0, 3}));
}

}  // namespace
