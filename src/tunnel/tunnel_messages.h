#pragma once

#include <string>

#include "platform/gui_bridge.h"

namespace qirvo::tunnel {

// Texts the tunnel controller shows, as written here in UTF-8; shown GBK.
namespace msg {
inline constexpr const char* kConfigOpenFailed = "不能打开配置文件: (%s)";
inline constexpr const char* kCreateEventFailed = "CreateEvent失败: %s";
inline constexpr const char* kOutputPipeFailed = "CreatePipe on hOutputWrite 失败.";
inline constexpr const char* kInputPipeFailed = "CreatePipe on hInputRead 失败.";
inline constexpr const char* kCreateProcessFailed =
    "创建进程失败, 执行文件='%s' 命令行='%s' 路径='%s'";
// The tunnel program may not be run by this user: installed for the members
// of one group, it holds a capability nobody else may use.
inline constexpr const char* kNoRightToRun =
    "没有权限运行连接程序 '%s'。请让管理员把您的帐户加入 qirvo 组，重新登录系统后再连接。";
inline constexpr const char* kCloseHandleFailed = "关闭句柄失败.";
inline constexpr const char* kReadOutputFailed = "错误读取Veldux StdOut管道.";
inline constexpr const char* kMonitorStartFailed = "创建读取Veldux StdOut进程失败.";
inline constexpr const char* kUserNameWriteFailed = "Error passing auth username to stdin.";
inline constexpr const char* kPasswordWriteFailed = "Error passing auth password to stdin.";
inline constexpr const char* kEmptyAnswerWriteFailed = "Error passing CR to stdin.";
inline constexpr const char* kLogOpenFailed =
    "打开记录文件错误: %s. 运行Veldux必须具备管理员权限。";
}  // namespace msg

// Formats a message from one of the texts above and GBK arguments into
// buffer (at most size - 1 bytes) and returns it.
std::string formatMessage(char* buffer, size_t size, const char* utf8Format,
                          const std::string& a = {}, const std::string& b = {},
                          const std::string& c = {});

// Every box of the tunnel controller: "VELDUX", OK only, no icon, in front,
// no owner window.
void showTunnelMessage(platform::GuiBridge& gui, const std::string& gbk);

// The log-option question: empty text, "VELDUX", Yes and No with No the
// default, exclamation icon, no owner window. True on Yes.
bool askLogOptionQuestion(platform::GuiBridge& gui);

}  // namespace qirvo::tunnel
