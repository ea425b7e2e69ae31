/*
 * Validates the log-in boxes in a fixed order and returns either a refusal with a focus box and a
 * GBK message, or the trimmed account and password that passed; the node entry gets its own size
 * check.
 */
#include "tunnel/login_checks.h"

#include "platform/gbk.h"
#include "serverlist/server_choice.h"

namespace qirvo::tunnel {

namespace {


LoginCheck refuse(LoginFocus focus, const char* utf8Message) {
    LoginCheck check;
    check.focus = focus;
    // A null message leaves message empty, which the caller takes as a refusal without text.
    if (utf8Message != nullptr) check.message = platform::gbkText(utf8Message);
    return check;
}

}  // namespace

LoginCheck CheckLogin(const LoginInput& input) {
    if (serverlist::hasPromptWords(input.nodeText)) {
        return refuse(LoginFocus::Node, "请选择线路");
    }
    if (input.nodeText.empty()) return refuse(LoginFocus::Node, nullptr);
    // A text GBK cannot hold is still a text the user typed: not empty.
    if (input.account && input.account->empty()) {
        return refuse(LoginFocus::Account, "请输入用户名");
    }
    if (input.password && input.password->empty()) {
        return refuse(LoginFocus::Password, "请输入密码");
    }
    if (input.nodeCount <= 0) return refuse(LoginFocus::Node, nullptr);

    // This is reached only after every emptiness check, so an account GBK cannot hold is reported
    // after an empty password.
    if (!input.account) return refuse(LoginFocus::Account, "帐户名含有无法使用的字符");
    if (!input.password) return refuse(LoginFocus::Password, "密码含有无法使用的字符");
    LoginCheck check;
    check.userName = std::string(platform::trimGbk(*input.account));
    check.password = std::string(platform::trimGbk(*input.password));
    // Length is checked after trimming, so 52 bytes with three leading blanks pass as 49.
    if (check.userName.size() > kAccountTextMax) {
        return refuse(LoginFocus::Account, "帐户名太长，最多49个字节（24个汉字）");
    }
    if (check.password.size() > kAccountTextMax) {
        return refuse(LoginFocus::Password, "密码太长，最多49个字节（24个汉字）");
    }
    check.passed = true;
    return check;
}

std::optional<std::string> CheckNodeValue(const std::string& nodeValue) {
    if (nodeValue.size() <= kNodeValueMax && nodeValue.find('\0') == std::string::npos) {
        return std::nullopt;
    }
    return platform::gbkText("节点地址太长，最多29个字节，请选择其他节点");
}

}  // namespace qirvo::tunnel
