// qirvo-rank [LIST-FILE]: ranks every node of a server-list file (the list
// the client downloaded when none is named) by echo round trip, loss and
// jitter, and prints one tab-separated UTF-8 line per node, best first.
// Exit status: 0 when at least one node answered, 1 when none did, 2 when
// there was nothing to rank or the command was used wrongly.
#include <cstdio>
#include <string>
#include <vector>

#include "net/node_ranking.h"
#include "platform/temp_dir.h"
#include "rank_text.h"
#include "serverlist/download.h"
#include "serverlist/server_list.h"
#include "serverlist/server_list_ranking.h"

namespace {

constexpr int kSomeAnswered = 0;
constexpr int kNoneAnswered = 1;
constexpr int kNothingToRank = 2;

void usage() {
    std::fputs(
        "Usage: qirvo-rank [LIST-FILE]\n"
        "Ranks the nodes of a server-list file, or of the list the client downloaded,\n"
        "by echo round trip, loss and jitter. One line per node, best first, fields\n"
        "separated by tabs: line, node, host, median ms, loss %, jitter ms, best ms,\n"
        "worst ms (empty where a node could not be probed or did not answer).\n"
        "Exit status: 0 when a node answered, 1 when none did, 2 when nothing was ranked.\n",
        stderr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qirvo;
    std::string path;
    if (argc == 2 && argv[1][0] != '-') {
        path = argv[1];
    } else if (argc == 1) {
        path = serverlist::localCopyPath(platform::userTempDir());
        if (path.empty()) {
            std::fputs(
                "qirvo-rank: this user has no private temporary folder, so there is no "
                "downloaded list; name a list file\n",
                stderr);
            return kNothingToRank;
        }
    } else {
        usage();
        return argc == 2 && std::string(argv[1]) == "--help" ? 0 : kNothingToRank;
    }

    const std::vector<net::RankNode> nodes = serverlist::nodesToRank(serverlist::ServerList(path));
    if (nodes.empty()) {
        std::fprintf(stderr,
                     "qirvo-rank: no nodes to rank in %s (missing, unreadable, not this user's "
                     "or empty; the client keeps its downloaded list only while it runs)\n",
                     path.c_str());
        return kNothingToRank;
    }

    std::vector<net::NodeResult> results;
    results.reserve(nodes.size());
    bool answered = false;
    platform::StopSignal never;
    net::rankNodes(
        nodes, {},
        [&](const net::NodeResult& result) {
            answered = answered || result.measure.answered();
            results.push_back(result);
        },
        never);
    if (!results.empty() && results.front().measure.problem == net::ProbeProblem::NoPermission) {
        std::fputs(
            "qirvo-rank: no ICMP socket may be opened (net.ipv4.ping_group_range does not "
            "admit this user, and raw sockets need CAP_NET_RAW)\n",
            stderr);
    }
    rank::sortBestFirst(results);
    for (const net::NodeResult& result : results) {
        const std::string line = rank::rankLine(result) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return answered ? kSomeAnswered : kNoneAnswered;
}
