/*
 * Turns ranked node results into the rank tool's text lines. Each name goes from GBK to UTF-8 with
 * its tabs turned to spaces, and the fields are joined by tabs, left empty where there is no
 * measure. sortBestFirst orders results by net::ranksBefore, with list index deciding ties.
 */
#include "rank_text.h"

#include <algorithm>

#include "platform/gbk.h"

namespace qirvo::rank {

namespace {

std::string field(const std::string& gbk) {
    std::string text = platform::gbkToUtf8(gbk);
    // A tab inside a name would add a field, so it becomes a space.
    std::replace(text.begin(), text.end(), '\t', ' ');
    return text;
}

}  // namespace

std::string rankLine(const net::NodeResult& result) {
    std::string line =
        field(result.node.line) + '\t' + field(result.node.node) + '\t' + field(result.node.host);
    const net::EchoStatistics& s = result.measure.statistics;
    // A node that could not be probed gets five empty fields, so the line still has eight.
    if (result.measure.problem != net::ProbeProblem::None) return line + "\t\t\t\t\t";
    // For no answer at all, only loss is filled, e.g. loss 100 gives names, host, empty median,
    // "100", then three empty fields.
    if (s.answered == 0) return line + "\t\t" + std::to_string(s.lossPercent) + "\t\t\t";
    for (int value : {s.medianMs, s.lossPercent, s.jitterMs, s.bestMs, s.worstMs}) {
        line += '\t' + std::to_string(value);
    }
    return line;
}

void sortBestFirst(std::vector<net::NodeResult>& results) {
    std::sort(results.begin(), results.end(),
              [](const net::NodeResult& a, const net::NodeResult& b) {
                  // Neither ranks before the other, so they fall through to list order and equal
                  // measures keep their input order.
                  if (net::ranksBefore(a.measure, b.measure)) return true;
                  if (net::ranksBefore(b.measure, a.measure)) return false;
                  return a.index < b.index;
              });
}

}  // namespace qirvo::rank
