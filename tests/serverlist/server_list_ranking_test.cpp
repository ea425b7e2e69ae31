/*
 * Tests the node ranking. nodesToRank turns a parsed list file into the nodes to rank, and
 * ServerListRanking runs over them on a thread of its own. It reports started, one entry per node
 * and finished through the callbacks in RankReport, which Recorded collects under a mutex. start()
 * begins a run, cancel() ends it, and a later start() begins a fresh run. Lists are written from
 * UTF-8 source text through gbkText, so expected names pass through the same conversion.
 */
#include "serverlist/server_list_ranking.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "support/temp_dir.h"
#include "support/wait_until.h"

namespace {

using namespace qirvo::serverlist;
using qirvo::net::NodeResult;
using qirvo::net::RankEnd;
using qirvo::net::RankNode;
using qirvo::platform::gbkText;

// Converts with gbkText and writes in binary, so the bytes, CRLF ends included, reach the file
// exactly as given.
std::string writeList(const qirvo::test::TempDir& dir, const std::string& utf8) {
    const std::string path = dir.file("brenixlist.txt");
    std::ofstream(path, std::ios::binary) << gbkText(utf8);
    return path;
}

TEST(NodesToRank, EveryServerNodeOfEveryLineInFileOrder) {
    qirvo::test::TempDir dir;
    const std::string path = writeList(dir,
                                       "[电信]\r\n"
                                       "请选择服务器=0\r\n"
                                       "上海1= 10.1.0.1 1194 udp\r\n"
                                       "上海2=\tnode.example\r\n"
                                       "上海1=10.1.0.99\r\n"  // the first of equal keys counts
                                       "[网通]\r\n"
                                       "北京=\r\n"
                                       "[空]\r\n"
                                       "[电信]\r\n"
                                       "late=10.1.0.50\r\n");  // a repeated line is ignored
    const std::vector<RankNode> nodes = nodesToRank(ServerList(path));
    struct Expected {
        const char* line;
        const char* node;
        const char* host;
    };
    const Expected expected[] = {
        {"电信", "上海1", "10.1.0.1"}, {"电信", "上海2", "node.example"}, {"网通", "北京", ""}};
    ASSERT_EQ(nodes.size(), std::size(expected));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nodes[i].line, gbkText(expected[i].line));
        EXPECT_EQ(nodes[i].node, gbkText(expected[i].node));
        EXPECT_EQ(nodes[i].host, expected[i].host);
    }
    // A missing file gives no nodes at all.
    EXPECT_TRUE(nodesToRank(ServerList(dir.file("missing.txt"))).empty());
}

// A recorder of reports from the run's thread.
struct Recorded {
    // Guards events, which the run's thread writes while the test reads them. finished is atomic
    // so waitUntil can poll it without the lock.
    std::mutex lock;
    std::vector<std::string> events;
    std::atomic<bool> finished{false};

    RankReport report() {
        RankReport r;
        // Each callback records a fixed text, so a whole run can be compared as a list of strings.
        r.started = [this](std::size_t total) { add("started " + std::to_string(total)); };
        r.node = [this](const NodeResult& result) {
            add("node " + std::to_string(result.done) + "/" + std::to_string(result.total));
        };
        r.finished = [this](RankEnd) {
            add("finished");
            finished = true;
        };
        return r;
    }
    void add(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return events.size();
    }
};

// Loopback only: the nodes without a host are reported at once, without a
// look-up; the loopback node is answered by the kernel.
TEST(ServerListRanking, ReportsStartedEachNodeAndFinishedInOrder) {
    qirvo::test::TempDir dir;
    ServerListRanking ranking(writeList(dir, "[线路]\r\na=\r\nb=127.0.0.1\r\nc=\r\n"));
    Recorded recorded;
    ranking.start(recorded.report());
    // Waits for finished, then cancels before events is compared without taking the lock.
    ASSERT_TRUE(qirvo::test::waitUntil([&] { return recorded.finished.load(); }));
    ranking.cancel();
    // Nodes a and c have no host and b is loopback, so all three report, with done counting 1 to 3
    // of a total of 3.
    EXPECT_EQ(recorded.events, (std::vector<std::string>{"started 3", "node 1/3", "node 2/3",
                                                         "node 3/3", "finished"}));
}

// A hundred loopback addresses stand in for a long list, and cancel() ends
// the run at once, with nothing reported after it.
TEST(ServerListRanking, CancelEndsTheRunAndItsReports) {
    qirvo::test::TempDir dir;
    std::string list = "[线路]\r\n";
    for (int i = 1; i <= 100; ++i)
        list += "n" + std::to_string(i) + "=127.0.1." + std::to_string(i) + "\r\n";
    ServerListRanking ranking(writeList(dir, list));
    Recorded recorded;
    ranking.start(recorded.report());
    ASSERT_TRUE(qirvo::test::waitUntil([&] { return recorded.count() >= 1; }));
    const auto start = std::chrono::steady_clock::now();
    ranking.cancel();
    // cancel() must return within 500 ms even though most nodes are unranked.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    const std::size_t seen = recorded.count();
    EXPECT_FALSE(recorded.finished);
    // Fewer than the 101 reports of a complete run (one started plus 100 nodes) arrived, and
    // finished never came.
    EXPECT_LT(seen, 1U + 100U);

    // A new start replaces the old run; its reports begin afresh.
    Recorded again;
    ranking.start(again.report());
    ASSERT_TRUE(qirvo::test::waitUntil([&] { return again.count() >= 1; }));
    ranking.cancel();
    // The new run's first report is its own started, again with all 100 nodes.
    EXPECT_EQ(again.events.front(), "started 100");
    // The old recorder's count has not moved, so nothing from the cancelled run arrived after the
    // new start.
    EXPECT_EQ(recorded.count(), seen);
}

}  // namespace
