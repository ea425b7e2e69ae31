/*
 * Reads the list, drops prompt nodes, and ranks the rest with net::rankNodes on a worker thread,
 * one run at a time. start cancels any earlier run, then gives the new run a fresh stop signal
 * that the worker holds by reference. cancel raises it, joins the worker, and only then drops it.
 * Every report callback runs on the worker thread.
 */
#include "serverlist/server_list_ranking.h"

#include "net/speed_test.h"
#include "serverlist/server_choice.h"

namespace qirvo::serverlist {

std::vector<net::RankNode> nodesToRank(const ServerList& list) {
    std::vector<net::RankNode> nodes;
    for (ServerList::Entry& entry : list.entries()) {
        if (isPromptNode(entry.node)) continue;
        std::string host = net::echoHost(entry.value);
        nodes.push_back({std::move(entry.line), std::move(entry.node), std::move(host)});
    }
    return nodes;
}

ServerListRanking::ServerListRanking(std::string listPath, net::RankSettings settings)
    : listPath_(std::move(listPath)), settings_(settings) {}

ServerListRanking::~ServerListRanking() { cancel(); }

void ServerListRanking::start(RankReport report) {
    cancel();
    stop_ = std::make_unique<platform::StopSignal>();
    worker_ = std::thread([this, report = std::move(report), &stop = *stop_] {
        const std::vector<net::RankNode> nodes = nodesToRank(ServerList(listPath_));
        // A cancel that comes while the file is being read ends the run before anything is
        // reported.
        if (stop.raised()) return;
        if (report.started) report.started(nodes.size());
        const auto onNode = [&report](const net::NodeResult& result) {
            if (report.node) report.node(result);
        };
        const net::RankEnd end = net::rankNodes(nodes, settings_, onNode, stop);
        // Only a Finished end is reported; any other end brings no finished report.
        if (end == net::RankEnd::Finished && report.finished) report.finished(end);
    });
}

void ServerListRanking::cancel() {
    if (stop_) stop_->raise();
    if (worker_.joinable()) worker_.join();
    stop_.reset();
}

}  // namespace qirvo::serverlist
