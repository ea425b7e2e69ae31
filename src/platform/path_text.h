#pragma once

#include <string>

namespace qirvo::platform {

// The path without the slashes at its end; "/" stays "/" and "" stays "".
std::string withoutTrailingSlashes(std::string path);

}  // namespace qirvo::platform
