/*
 * Builds the one-line messages that qirvo-run writes to standard error. line joins each one from
 * the tool's name, a Chinese statement, what follows for the game, and an English detail in
 * parentheses. notRoutedMessage maps a route outcome to its message, and gives an empty one for
 * Routed. It tells refusals apart by comparing the client's reason with the protocol's known
 * reasons and refusal prefix.
 */
#include "run_messages.h"

#include "games/route_protocol.h"

namespace qirvo::run {

namespace {

constexpr std::string_view kName = "qirvo-run: ";
constexpr std::string_view kUnrouted = "，游戏未经加速直接启动";

std::string line(std::string_view what, std::string_view follows, std::string_view detail) {
    return std::string(kName) + std::string(what) + std::string(follows) + " (" +
           std::string(detail) + ")";
}

}  // namespace

std::string notRoutedMessage(const games::RouteOutcome& outcome) {
    using Kind = games::RouteOutcome::Kind;
    switch (outcome.kind) {
        case Kind::Routed:
            return {};
        case Kind::NoClient:
            return line("加速器未运行", kUnrouted, "no client is running: " + outcome.detail);
        case Kind::NoAnswer:
            return line("加速器没有应答", kUnrouted, outcome.detail);
        case Kind::NotRouted:
            break;
    }
    // NotRouted reaches here by breaking out of the switch. An exact match on the reason text
    // picks the message, and an unknown or empty reason still yields a line.
    const std::string& reason = outcome.detail;
    if (reason == games::kReasonNotConnected) return line("加速器未连接", kUnrouted, reason);
    if (reason == games::kReasonAllMode)
        return line("当前为“全局加速”模式", "，游戏不单独加速", reason);
    if (reason.starts_with(games::kRefusedPrefix))
        return line("加速器拒绝加速此游戏", kUnrouted, reason);
    return line("加速器未加速此游戏", kUnrouted,
                reason.empty() ? std::string("the client gave no reason") : reason);
}

std::string noUserSessionMessage(std::string_view detail) {
    return line("需要 systemd 用户会话才能单独加速游戏", kUnrouted,
                "a game's own cgroup needs a systemd user session: " + std::string(detail));
}

std::string noCgroupMessage(std::string_view detail) {
    return line("无法为游戏建立单独的 cgroup", kUnrouted, detail);
}

std::string notFoundMessage(std::string_view program, std::string_view detail) {
    return std::string(kName) + "找不到程序 " + std::string(program) + " (" + std::string(detail) +
           ")";
}

std::string notRunnableMessage(std::string_view program, std::string_view detail) {
    return std::string(kName) + "无法运行程序 " + std::string(program) + " (" +
           std::string(detail) + ")";
}

}  // namespace qirvo::run
