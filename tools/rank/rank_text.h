#pragma once

#include <string>
#include <vector>

#include "net/node_ranking.h"

namespace qirvo::rank {

// The output line of one node, UTF-8, fields separated by tabs, no line end:
//   line, node, host, median, loss, jitter, best, worst
// with times in whole ms and the loss in % as plain decimals. A node that
// answered nothing has only its loss (100); one that could not be probed
// has only its names and host. Tabs inside a name become spaces, so every
// line keeps its eight fields.
std::string rankLine(const net::NodeResult& result);

// The results best first: by the ranking order, list order among equals.
void sortBestFirst(std::vector<net::NodeResult>& results);

}  // namespace qirvo::rank
