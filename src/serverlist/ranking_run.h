#pragma once

#include <cstddef>
#include <functional>

#include "net/node_ranking.h"

namespace qirvo::serverlist {

// What a ranking run tells whoever shows it. The members are called on the
// run's own thread, one after another: started once with the number of
// nodes to probe, node once per node as its probe ends, and finished once
// every node has been reported (a cancelled run ends without it).
struct RankReport {
    std::function<void(std::size_t total)> started;
    std::function<void(const net::NodeResult&)> node;
    std::function<void(net::RankEnd)> finished;
};

// A ranking of the nodes of the loaded server list, as a window drives it.
class RankingRun {
public:
    virtual ~RankingRun() = default;

    // Starts ranking every node of the list as it is now. A run under way is
    // cancelled first: none of its reports follow the new run's.
    virtual void start(RankReport report) = 0;

    // Stops the run under way, if any. Once it returns the run's report is
    // called no more (finished included). Never call it from the report.
    virtual void cancel() = 0;
};

}  // namespace qirvo::serverlist
