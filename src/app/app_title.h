#pragma once

#include "tunnel/window_update.h"

namespace qirvo::app {

// The application's title and the main window's caption (UTF-8).
inline constexpr const char* kAppTitle = tunnel::kProductCaption;

}  // namespace qirvo::app
