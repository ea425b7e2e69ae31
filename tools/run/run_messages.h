#pragma once

#include <string>
#include <string_view>

#include "games/route_asking.h"

namespace qirvo::run {

// What qirvo-run says on standard error, one line each, in one form: its
// name, what happened in Chinese (the players' language, as in the
// client's windows), what follows for the game, and the technical detail
// in English in parentheses:
//   qirvo-run: 加速器未连接，游戏未经加速直接启动 (the client is not connected)
// It says nothing when the game is routed.

// The game is not routed: why, from the client's answer (route_asking.h).
// Nothing for Routed.
std::string notRoutedMessage(const games::RouteOutcome& outcome);

// No systemd user session: only root makes a game's cgroup itself.
std::string noUserSessionMessage(std::string_view detail);

// The game's cgroup could not be had (systemd refused or failed, or root
// could not make one).
std::string noCgroupMessage(std::string_view detail);

// The program cannot be run: exit status 127 (not found) or 126 (found but
// not runnable).
std::string notFoundMessage(std::string_view program, std::string_view detail);
std::string notRunnableMessage(std::string_view program, std::string_view detail);

}  // namespace qirvo::run
