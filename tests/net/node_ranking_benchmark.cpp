// Ranking a whole list against ranking one node, on loopback addresses the
// kernel answers at once. One node takes its ten echoes, 100 ms apart: about
// 0.9 s, the floor of any run. 64 nodes are probed side by side, so they
// should take about as long; 100 take two rounds of probes, about 1.8 s,
// inside the 3 s a list of 100 nodes is allowed. Run from a Release build:
//   node_ranking_benchmark --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "net/node_ranking.h"

namespace {

std::vector<qirvo::net::RankNode> loopbackNodes(int count) {
    std::vector<qirvo::net::RankNode> nodes;
    for (int i = 0; i < count; ++i) {
        nodes.push_back(
            {"L", "n" + std::to_string(i),
             "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250)});
    }
    return nodes;
}

void rankLoopbackNodes(benchmark::State& state) {
    const std::vector<qirvo::net::RankNode> nodes = loopbackNodes(static_cast<int>(state.range(0)));
    qirvo::platform::StopSignal never;
    for (auto _ : state) {
        int answered = 0;
        qirvo::net::rankNodes(
            nodes, {},
            [&answered](const qirvo::net::NodeResult& result) {
                if (result.measure.answered()) ++answered;
            },
            never);
        if (answered != static_cast<int>(nodes.size())) {
            state.SkipWithError("not every loopback node answered (no ICMP socket?)");
            break;
        }
    }
}

// One node is the anchor: the time any run needs at the least.
BENCHMARK(rankLoopbackNodes)
    ->Arg(1)
    ->Arg(64)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
