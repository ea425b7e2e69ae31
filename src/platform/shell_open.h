#pragma once

#include <string>

namespace qirvo::platform {

// Opens an address with the desktop's opener (the user's browser for web
// pages) and returns at once. Whether anything opened is not reported.
void shellOpen(const std::string& address);

}  // namespace qirvo::platform
