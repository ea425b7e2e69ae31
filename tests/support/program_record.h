#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace qirvo::test {

// The lines the stand-in tunnel program wrote to "vpn-record.txt" in folder
// that start with kind, without the kind ("pid 123" -> "123").
inline std::vector<std::string> recordedLines(const std::string& folder, const std::string& kind) {
    std::vector<std::string> found;
    std::ifstream in(folder + "/vpn-record.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(kind + " ", 0) == 0) found.push_back(line.substr(kind.size() + 1));
    }
    return found;
}

}  // namespace qirvo::test
