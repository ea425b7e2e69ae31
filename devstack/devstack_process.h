#pragma once

#include <string>
#include <vector>

namespace qirvo::devstack {

// Runs a program found on the PATH with these words and waits for it.
// Returns its exit code (-1 when it could not run) and puts what it wrote
// on its standard output and error into output.
int runProgram(const std::vector<std::string>& words, std::string& output);

}  // namespace qirvo::devstack
