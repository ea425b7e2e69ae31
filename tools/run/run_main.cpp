// qirvo-run [--] PROGRAM [ARGS...]: starts a game so that the accelerator
// routes it on its own. It puts itself in a cgroup of its own (a transient
// scope of the user's systemd, or, for root without one, a cgroup it makes),
// asks the running client over the games socket to route that cgroup, waits
// for the answer, and replaces itself with the program: the game's first
// packet already goes the game's way. Whatever keeps the game from being
// routed, it says why on standard error, in one line, and starts the
// program all the same. Exit status: the program's; 127 when it is not
// found and 126 when it cannot be run; 2 for a wrong command line.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game_scope.h"
#include "games/route_asking.h"
#include "games/route_listener.h"
#include "own_cgroup.h"
#include "program_start.h"
#include "run_arguments.h"
#include "run_messages.h"

namespace {

using namespace qirvo;
using namespace std::chrono_literals;

constexpr int kUsageStatus = 2;
// systemd starts a scope in milliseconds; a client answers once "vpn.exe"
// has, in milliseconds too. A machine under load gets far more.
constexpr auto kScopeBound = 5000ms;
constexpr auto kAnswerBound = 5000ms;

void say(const std::string& line) {
    if (!line.empty()) std::fprintf(stderr, "%s\n", line.c_str());
}

std::string baseName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// This process in a game's cgroup of its own; its path, or nothing (said
// why). made keeps what must stay open until the exec.
std::optional<std::string> enterGameCgroup(const std::string& program,
                                           std::optional<run::MadeCgroup>& made) {
    const run::ScopeOutcome scope =
        run::startGameScope(getpid(), "Qirvo game " + baseName(program), kScopeBound);
    if (scope.kind == run::ScopeOutcome::Kind::Failed) {
        say(run::noCgroupMessage("systemd: " + scope.detail));
        return std::nullopt;
    }
    if (scope.kind == run::ScopeOutcome::Kind::NoUserManager) {
        if (geteuid() != 0) {
            say(run::noUserSessionMessage(scope.detail));
            return std::nullopt;
        }
        auto own = run::makeOwnGameCgroup();
        if (const auto* failure = std::get_if<run::CgroupFailure>(&own)) {
            say(run::noCgroupMessage(failure->why));
            return std::nullopt;
        }
        made = std::move(std::get<run::MadeCgroup>(own));
    }
    const auto path = run::ownCgroupV2Path();
    if (!path) say(run::noCgroupMessage("the new cgroup cannot be read back"));
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const run::RunArguments arguments =
        run::readRunArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.kind != run::RunArguments::Kind::Run) {
        const bool help = arguments.kind == run::RunArguments::Kind::Help;
        std::fputs(run::kUsage, help ? stdout : stderr);
        return help ? 0 : kUsageStatus;
    }
    const std::string& program = arguments.command.front();
    const run::ProgramLookup lookup = run::lookUpProgram(program);
    if (lookup.kind != run::ProgramLookup::Kind::Found) {
        const bool missing = lookup.kind == run::ProgramLookup::Kind::NotFound;
        say(missing ? run::notFoundMessage(program, lookup.detail)
                    : run::notRunnableMessage(program, lookup.detail));
        return missing ? run::kNotFoundStatus : run::kNotRunnableStatus;
    }

    std::optional<run::MadeCgroup> made;
    if (const auto cgroup = enterGameCgroup(program, made)) {
        const auto socket = games::gamesSocketPath();
        const games::RouteOutcome outcome =
            socket ? games::askToRoute(*socket, *cgroup, kAnswerBound)
                   : games::RouteOutcome{games::RouteOutcome::Kind::NoClient,
                                         "this user has no private runtime folder"};
        say(run::notRoutedMessage(outcome));
    }
    std::fflush(stderr);
    return run::replaceWithProgram(lookup.file, arguments.command);
}
