#pragma once

#include <string>

namespace qirvo::platform {

// Ends every process (other than this one) whose executable file name equals
// name byte for byte, case-sensitive. The executable file name is the name
// the kernel gave the process when it ran its file (the file name of the
// program or script; the kernel keeps its first 15 bytes). Processes that
// cannot be ended are skipped silently; nothing waits for them to exit.
void KillProcessByName(const std::string& name);

}  // namespace qirvo::platform
