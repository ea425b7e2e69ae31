#pragma once

namespace qirvo::app {

// The application's title and the main window's caption (UTF-8).
inline constexpr const char* kAppTitle = "Qirvo普通加速器 9.0";

}  // namespace qirvo::app
