#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "net/echo_statistics.h"
#include "net/icmp_echo.h"
#include "platform/stop_signal.h"

namespace qirvo::net {

// A node to rank: its line and name as the list holds them (GBK) and the
// host its echoes go to.
struct RankNode {
    std::string line;
    std::string node;
    std::string host;
};

// How a ranking run probes. Each node gets `echoes` echo requests,
// `intervalMs` apart, each answered in time when its reply comes within
// `waitMs` of its sending; at most `inFlight` nodes are probed at once.
struct RankSettings {
    int echoes = 10;
    int intervalMs = 100;
    int waitMs = 1000;
    std::size_t inFlight = 64;
    EchoSocketKind socketKind = EchoSocketKind::Any;
};

// One node's result, with the run's progress when it was reported.
struct NodeResult {
    std::size_t index = 0;  // in the list ranked
    RankNode node;
    NodeMeasure measure;
    std::size_t done = 0;  // nodes reported so far, this one included
    std::size_t total = 0;
};

enum class RankEnd {
    Finished,   // every node was reported
    Cancelled,  // the stop signal was raised; the nodes under way were dropped
};

// Probes the nodes and reports each one, on the calling thread, as soon as
// its last echo is answered or has timed out, so the order of reports is the
// order in which probes end, not the list's. Blocks until all are reported
// or stop is raised; stop is seen within moments, even while names are being
// looked up.
//
// All echoes of a run go through one ICMP socket opened by the rules of
// EchoSocketKind: requests carry the socket's identifier and a sequence
// number unique among those in flight, and a reply counts for the echo whose
// sequence it carries only when it comes from that echo's address. When no
// socket can be opened every node is reported with NoPermission (an empty
// host still as Unresolvable) and nothing is sent.
//
// Names are looked up on threads of their own, as they come to be probed,
// so no more than `inFlight` look-ups are under way. What the run holds
// apart from the list itself is fixed by `inFlight` and `echoes`, however
// long the list.
RankEnd rankNodes(const std::vector<RankNode>& nodes, const RankSettings& settings,
                  const std::function<void(const NodeResult&)>& report,
                  const platform::StopSignal& stop);

}  // namespace qirvo::net
