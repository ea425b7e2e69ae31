/*
 * Turns the words after qirvo-run's own name into a RunArguments. A leading "--" is dropped. Any
 * other leading dash word ends the reading as Help or Usage. The rest becomes the command,
 * unchanged.
 */
#include "run_arguments.h"

namespace qirvo::run {

RunArguments readRunArguments(const std::vector<std::string>& arguments) {
    RunArguments read;
    std::size_t first = 0;
    if (!arguments.empty() && arguments[0] == "--") {
        first = 1;
    } else if (!arguments.empty() && arguments[0].starts_with("-")) {
        if (arguments.size() == 1 && arguments[0] == "--help") read.kind = RunArguments::Kind::Help;
        return read;
    }
    if (first >= arguments.size() || arguments[first].empty()) return read;
    read.kind = RunArguments::Kind::Run;
    read.command.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
    return read;
}

}  // namespace qirvo::run
