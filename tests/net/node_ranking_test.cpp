#include "net/node_ranking.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/echo_responder.h"
#include "support/network_namespace.h"
#include "support/wait_until.h"

namespace {

using qirvo::net::EchoSocketKind;
using qirvo::net::NodeResult;
using qirvo::net::ProbeProblem;
using qirvo::net::RankEnd;
using qirvo::net::RankNode;
using qirvo::test::EchoResponder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// In the namespace all of 10.232.0.0/16 is local (a prefix on loopback), so
// every node can have an address of its own; the kernel answers no echo, the
// test's responder does.
constexpr const char* kImmediate = "10.232.0.1";
constexpr const char* kLate = "10.232.0.2";
constexpr const char* kLossy = "10.232.0.3";
constexpr const char* kSilent = "10.232.0.4";
constexpr const char* kUnresolvable = "qirvo-no-such-host.invalid";
constexpr int kLateMs = 50;

std::string addressText(in_addr address) {
    char text[INET_ADDRSTRLEN];
    return inet_ntop(AF_INET, &address, text, sizeof text);
}

// Immediate, 50 ms late, 3 of every 10 dropped, or silent, by address; the
// other addresses of the prefix answer at once.
std::optional<milliseconds> testRule(in_addr to, int n) {
    const std::string address = addressText(to);
    if (address == kSilent) return std::nullopt;
    if (address == kLate) return milliseconds(kLateMs);
    if (address == kLossy && (n % 10 == 1 || n % 10 == 4 || n % 10 == 7)) return std::nullopt;
    return milliseconds(0);
}

class NodeRankingInNamespace : public ::testing::TestWithParam<EchoSocketKind> {
protected:
    static inline std::unique_ptr<qirvo::test::NetworkNamespace> ns_;
    static inline std::string setUpFailure_;

    static void SetUpTestSuite() {
        ns_ = std::make_unique<qirvo::test::NetworkNamespace>("rank");
        if (!ns_->available()) return;
        const bool ok = ns_->ip({"addr", "add", "10.232.0.1/16", "dev", "lo"}) &&
                        ns_->sysctl("net.ipv4.icmp_echo_ignore_all", "1") &&
                        ns_->sysctl("net.ipv4.ping_group_range", "0 2147483647");
        if (!ok) setUpFailure_ = "cannot set up addresses and settings in " + ns_->name();
    }
    static void TearDownTestSuite() { ns_.reset(); }

    void SetUp() override {
        if (!ns_->available()) GTEST_SKIP() << "SKIPPED: " << ns_->reason();
        ASSERT_EQ(setUpFailure_, "");
    }

    qirvo::net::RankSettings settings() const {
        qirvo::net::RankSettings settings;
        settings.socketKind = GetParam();
        return settings;
    }

    // Runs the ranking on a thread inside the namespace.
    RankEnd rankInside(const std::vector<RankNode>& nodes, const qirvo::net::RankSettings& settings,
                       std::vector<NodeResult>& results, const qirvo::platform::StopSignal& stop) {
        RankEnd end = RankEnd::Cancelled;
        std::thread thread([&] {
            ASSERT_TRUE(ns_->enterOnThisThread());
            end = qirvo::net::rankNodes(
                nodes, settings, [&](const NodeResult& r) { results.push_back(r); }, stop);
        });
        thread.join();
        return end;
    }
};

TEST_P(NodeRankingInNamespace, RanksByDelayLossAndAnswer) {
    EchoResponder responder(*ns_, testRule);
    // Listed out of their expected order, so that list order cannot pass for ranking.
    const std::vector<RankNode> nodes = {
        {"L1", "silent", kSilent}, {"L1", "unresolvable", kUnresolvable}, {"L2", "lossy", kLossy},
        {"L2", "late", kLate},     {"L2", "immediate", kImmediate},
    };
    std::vector<NodeResult> results;
    qirvo::platform::StopSignal stop;
    ASSERT_EQ(rankInside(nodes, settings(), results, stop), RankEnd::Finished);
    EXPECT_FALSE(responder.failed());

    ASSERT_EQ(results.size(), nodes.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].done, i + 1);
        EXPECT_EQ(results[i].total, nodes.size());
        EXPECT_EQ(results[i].node.node, nodes[results[i].index].node);
    }
    std::stable_sort(results.begin(), results.end(), [](const NodeResult& a, const NodeResult& b) {
        return qirvo::net::ranksBefore(a.measure, b.measure);
    });
    std::vector<std::string> order;
    for (const NodeResult& r : results) order.push_back(r.node.node);
    EXPECT_EQ(order,
              (std::vector<std::string>{"immediate", "late", "lossy", "silent", "unresolvable"}));

    const auto& immediate = results[0].measure.statistics;
    EXPECT_EQ(immediate.sent, 10);
    EXPECT_EQ(immediate.lossPercent, 0);
    EXPECT_LT(immediate.medianMs, kLateMs / 2);

    const auto& late = results[1].measure.statistics;
    EXPECT_EQ(late.lossPercent, 0);
    EXPECT_GE(late.medianMs, kLateMs);
    EXPECT_LT(late.medianMs, kLateMs + 100);  // a loaded machine adds, but not that much
    EXPECT_GE(late.bestMs, kLateMs);
    EXPECT_LE(late.bestMs, late.medianMs);
    EXPECT_LE(late.medianMs, late.worstMs);

    const auto& lossy = results[2].measure.statistics;
    EXPECT_GE(lossy.lossPercent, 30);
    EXPECT_LE(lossy.lossPercent, 50);
    EXPECT_LT(lossy.medianMs, kLateMs / 2);

    EXPECT_EQ(results[3].measure.problem, ProbeProblem::None);
    EXPECT_EQ(results[3].measure.statistics.answered, 0);
    EXPECT_EQ(results[3].measure.statistics.lossPercent, 100);
    EXPECT_EQ(results[4].measure.problem, ProbeProblem::Unresolvable);
}

// Nodes are probed side by side (a hundred one after another would take far
// longer than the bound), and every one of them answers. How fast is the
// benchmark's business; this only catches a run gone serial or stuck.
TEST_P(NodeRankingInNamespace, AHundredNodesAreProbedSideBySide) {
    EchoResponder responder(*ns_, testRule);
    std::vector<RankNode> nodes;
    for (int i = 0; i < 100; ++i) {
        nodes.push_back({"L", "n" + std::to_string(i), "10.232.1." + std::to_string(i + 1)});
    }
    std::vector<NodeResult> results;
    qirvo::platform::StopSignal stop;
    const auto start = Clock::now();
    ASSERT_EQ(rankInside(nodes, settings(), results, stop), RankEnd::Finished);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
    ASSERT_EQ(results.size(), 100U);
    for (const NodeResult& r : results) {
        EXPECT_EQ(r.measure.statistics.answered, 10) << r.node.host;
    }
    EXPECT_EQ(responder.addressesSeen(), 100U);
}

// A long list of silent nodes: no more than 64 are probed at once (the first
// 64 take almost two seconds to give up), and raising the stop ends the run
// at once without a report of the nodes under way.
TEST_P(NodeRankingInNamespace, LongListIsBoundedAndCancellable) {
    EchoResponder responder(*ns_, [](in_addr, int) { return std::nullopt; });
    std::vector<RankNode> nodes;
    for (int i = 0; i < 5000; ++i) {
        nodes.push_back(
            {"L", "n" + std::to_string(i),
             "10.232." + std::to_string(2 + i / 250) + "." + std::to_string(1 + i % 250)});
    }
    std::vector<NodeResult> results;
    qirvo::platform::StopSignal stop;
    std::optional<Clock::duration> stopTook;
    std::thread canceller([&] {
        // Every echo of the first 64 nodes is out by about 0.9 s; none of
        // them ends before 1.9 s.
        EXPECT_TRUE(qirvo::test::waitUntil([&] { return responder.requestsSeen() >= 64 * 10; }));
        EXPECT_EQ(responder.addressesSeen(), 64U);
        stop.raise();
    });
    const RankEnd end = rankInside(nodes, settings(), results, stop);
    canceller.join();
    EXPECT_EQ(end, RankEnd::Cancelled);
    EXPECT_LE(responder.addressesSeen(),
              64U * 2);  // a second wave at most, had the machine stalled
    EXPECT_LT(results.size(), nodes.size());
}

INSTANTIATE_TEST_SUITE_P(Sockets, NodeRankingInNamespace,
                         ::testing::Values(EchoSocketKind::Datagram, EchoSocketKind::Raw),
                         [](const auto& info) {
                             return info.param == EchoSocketKind::Raw ? "Raw" : "Datagram";
                         });

// Where no ICMP socket may be opened every node says so and nothing is sent.
TEST(NodeRanking, NoSocketMeansNoPermission) {
    qirvo::test::NetworkNamespace ns("ranknoperm");
    if (!ns.available()) GTEST_SKIP() << "SKIPPED: " << ns.reason();
    ASSERT_TRUE(ns.sysctl("net.ipv4.ping_group_range", "1 0"));
    std::vector<NodeResult> results;
    std::thread thread([&] {
        ASSERT_TRUE(ns.enterOnThisThread());
        qirvo::net::RankSettings settings;
        settings.socketKind = EchoSocketKind::Datagram;
        qirvo::platform::StopSignal stop;
        EXPECT_EQ(qirvo::net::rankNodes(
                      {{"L", "a", "127.0.0.1"}, {"L", "b", ""}}, settings,
                      [&](const NodeResult& r) { results.push_back(r); }, stop),
                  RankEnd::Finished);
    });
    thread.join();
    ASSERT_EQ(results.size(), 2U);
    EXPECT_EQ(results[0].measure.problem, ProbeProblem::NoPermission);
    EXPECT_EQ(results[1].measure.problem, ProbeProblem::Unresolvable);
}

}  // namespace
