#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/node_ranking.h"
#include "platform/stop_signal.h"
#include "serverlist/ranking_run.h"
#include "serverlist/server_list.h"

namespace qirvo::serverlist {

// The nodes of a list to rank: every node of every line in file order, each
// pinging the first word of its endpoint as the speed test does. Prompt
// nodes ("请选择", "选择服务器", an empty name) name no server and are left out.
std::vector<net::RankNode> nodesToRank(const ServerList& list);

// Ranks the nodes of the server-list file at a path on a thread of its own.
// The file is read when a run starts, on that thread.
class ServerListRanking final : public RankingRun {
public:
    explicit ServerListRanking(std::string listPath, net::RankSettings settings = {});
    ~ServerListRanking() override;  // cancels the run under way
    ServerListRanking(const ServerListRanking&) = delete;
    ServerListRanking& operator=(const ServerListRanking&) = delete;

    void start(RankReport report) override;
    void cancel() override;

private:
    std::string listPath_;
    net::RankSettings settings_;
    std::unique_ptr<platform::StopSignal> stop_;  // one per run: a raised one stays raised
    std::thread worker_;
};

}  // namespace qirvo::serverlist
