#pragma once

#include <optional>
#include <string>

namespace qirvo::tunnel {

// Which box a refused log-in puts the focus in.
enum class LoginFocus { None, Node, Account, Password };

// What the log-in button sees. Texts are GBK as the boxes hold them,
// untrimmed; an account or password that GBK cannot hold is nothing.
struct LoginInput {
    std::string nodeText;                 // the node box's text
    int nodeCount = 0;                    // items in the node box
    std::optional<std::string> account;   // the account box
    std::optional<std::string> password;  // the password box
};

struct LoginCheck {
    bool passed = false;
    LoginFocus focus = LoginFocus::None;
    std::string message;  // GBK; empty: refused without a message
    // When passed: the trimmed texts handed to the tunnel controller.
    std::string userName;
    std::string password;
};

// The controller's fields hold at most this many bytes.
inline constexpr std::size_t kAccountTextMax = 49;
inline constexpr std::size_t kNodeValueMax = 29;

// The log-in checks in their order; the first that fails decides:
//   1, 2  the node text contains "选择服务器" or "请选择" (letters without
//         regard to case): focus the node box, "请选择线路";
//   3     the node text is empty: focus the node box, no message;
//   4     the account text is empty (untrimmed): focus it, "请输入用户名";
//   5     the password text is empty (untrimmed): focus it, "请输入密码";
//   6     the node box has no items: focus the node box, no message.
// Then texts the controller could not keep as typed are refused with a
// message of their own and never cut: a character GBK cannot hold, or a
// trimmed text over kAccountTextMax bytes. A blank-only text passes and is
// sent empty.
LoginCheck CheckLogin(const LoginInput& input);

// The node's server-list entry, refused with a message (GBK) when the
// controller's field could not hold it; nothing when it fits.
std::optional<std::string> CheckNodeValue(const std::string& nodeValue);

}  // namespace qirvo::tunnel
