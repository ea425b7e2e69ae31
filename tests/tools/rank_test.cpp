/*
 * Tests the rank tool's text helpers and the program itself. NodeResults built by result() check
 * that rankLine prints eight tab-separated fields and that sortBestFirst orders the nodes. The
 * program cases start QIRVO_RANK with a list that writeList() stores GBK-encoded. They collect its
 * output lines and check the exit status: 0 when a node answered, 1 when none did, and 2 for no
 * nodes, a missing list or wrong arguments.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/gbk.h"
#include "rank_text.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

using qirvo::net::NodeResult;
using qirvo::net::ProbeProblem;
using qirvo::platform::gbkText;

NodeResult result(std::size_t index, ProbeProblem problem, int answered, int median, int loss) {
    NodeResult r;
    r.index = index;
    // The names are stored in GBK with a tab inside the node's name. The expected lines are UTF-8
    // with that tab turned to a blank, so the field count stays eight.
    r.node = {gbkText("电信线路"), gbkText("上海\t一号"), "10.1.2.3"};
    r.measure.problem = problem;
    // With median 25, the last three statistics become 3, 23 and 34, which the first case expects
    // after median and loss.
    r.measure.statistics = {10, answered, median, loss, 3, median - 2, median + 9};
    return r;
}

TEST(RankText, OneLineOfEightFieldsPerNode) {
    struct Case {
        const char* name;
        NodeResult result;
        std::string line;
    };
    // When nothing answered, only the loss is printed; a probe problem leaves even the loss empty.
    // Every line still keeps seven tabs.
    const Case cases[] = {
        {"answered", result(0, ProbeProblem::None, 9, 25, 10),
         "电信线路\t上海 一号\t10.1.2.3\t25\t10\t3\t23\t34"},
        {"answered nothing: the loss alone", result(0, ProbeProblem::None, 0, 0, 100),
         "电信线路\t上海 一号\t10.1.2.3\t\t100\t\t\t"},
        {"unresolvable: names and host alone", result(0, ProbeProblem::Unresolvable, 0, 0, 0),
         "电信线路\t上海 一号\t10.1.2.3\t\t\t\t\t"},
        {"no permission: names and host alone", result(0, ProbeProblem::NoPermission, 0, 0, 0),
         "电信线路\t上海 一号\t10.1.2.3\t\t\t\t\t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qirvo::rank::rankLine(c.result), c.line);
    }
}

TEST(RankText, BestFirstAndListOrderAmongEquals) {
    std::vector<NodeResult> results = {
        result(0, ProbeProblem::Unresolvable, 0, 0, 0), result(1, ProbeProblem::None, 0, 0, 100),
        result(4, ProbeProblem::None, 10, 40, 0),       result(2, ProbeProblem::None, 10, 20, 0),
        result(3, ProbeProblem::None, 10, 40, 0),
    };
    qirvo::rank::sortBestFirst(results);
    std::vector<std::size_t> order;
    for (const NodeResult& r : results) order.push_back(r.index);
    // The median-20 node comes first. Nodes 4 and 3 tie at 40 ms with no loss, and 3 goes first by
    // index even though 4 precedes it in the vector. The all-lost node follows, and the
    // unresolvable one is last.
    EXPECT_EQ(order, (std::vector<std::size_t>{2, 3, 4, 1, 0}));
}

// ---- The program ----------------------------------------------------------

struct ProgramRun {
    int exitCode = -1;
    std::vector<std::string> lines;
};

ProgramRun runRank(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {QIRVO_RANK};
    argv.insert(argv.end(), args.begin(), args.end());
    qirvo::test::ChildProcess child(argv);
    ProgramRun run;
    // Lines are collected until readLine gives back an empty one, and then wait() reaps the child.
    for (std::string line = child.readLine(); !line.empty(); line = child.readLine()) {
        run.lines.push_back(line);
    }
    const int status = child.wait();
    // A child ended by a signal counts as -1, which no case expects.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string writeList(const qirvo::test::TempDir& dir, const std::string& utf8) {
    const std::string path = dir.file("list.txt");
    std::ofstream(path, std::ios::binary) << gbkText(utf8);
    return path;
}

// Only loopback answers here: the other nodes have no host at all, so
// nothing is looked up or sent anywhere else.
TEST(RankProgram, PrintsEveryNodeBestFirstAndSaysWhetherOneAnswered) {
    qirvo::test::TempDir dir;
    struct Case {
        const char* name;
        std::string list;
        int exitCode;
        std::vector<std::string> fieldsBeforeTimes;  // line, node, host of each line
    };
    // In the first case the 请选择服务器 entry yields no line. The answering loopback node ranks above
    // the hostless one.
    const Case cases[] = {
        {"one answers",
         "[本地线路]\n请选择服务器=\n空节点=\n回环=127.0.0.1 1194 udp\n",
         0,
         {"本地线路\t回环\t127.0.0.1\t", "本地线路\t空节点\t\t"}},
        {"none answers", "[线路]\n空节点=\n", 1, {"线路\t空节点\t\t"}},
        {"no nodes", "[线路]\n", 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runRank({writeList(dir, c.list)});
        // If the loopback node should answer but the run reports none, with empty times in the
        // first line, the host lacks an ICMP socket. The test skips rather than fails.
        if (c.exitCode == 0 && run.exitCode == 1 && run.lines.size() == 2 &&
            run.lines[0].ends_with("\t\t\t\t\t")) {
            GTEST_SKIP() << "SKIPPED: no ICMP socket for this user (ping_group_range, CAP_NET_RAW)";
        }
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_EQ(run.lines.size(), c.fieldsBeforeTimes.size());
        for (std::size_t i = 0; i < run.lines.size(); ++i) {
            EXPECT_TRUE(run.lines[i].starts_with(c.fieldsBeforeTimes[i])) << run.lines[i];
            // Seven tabs mean eight fields even when the times are empty.
            EXPECT_EQ(std::count(run.lines[i].begin(), run.lines[i].end(), '\t'), 7);
        }
    }
}

TEST(RankProgram, MissingListAndWrongUseEndWithStatusTwo) {
    qirvo::test::TempDir dir;
    // A missing list file and two arguments both end with 2, while --help alone ends with 0.
    EXPECT_EQ(runRank({dir.file("missing.txt")}).exitCode, 2);
    EXPECT_EQ(runRank({"a", "b"}).exitCode, 2);
    EXPECT_EQ(runRank({"--help"}).exitCode, 0);
}

}  // namespace
