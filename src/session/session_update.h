#pragma once

#include <optional>
#include <string>
#include <variant>

#include "tunnel/login_checks.h"
#include "tunnel/window_update.h"

namespace qirvo::session {

// A log-in the checks turned away: the box to focus and the message (GBK;
// empty: none).
struct LoginRefused {
    tunnel::LoginFocus focus = tunnel::LoginFocus::None;
    std::string message;
    bool operator==(const LoginRefused&) const = default;
};

// The answer of the account service to a connected tunnel (the balloon and
// the connected window's account text; the clock restarts from now).
struct AccountShown {
    tunnel::AccountAnswerUpdate answer;
    bool operator==(const AccountShown& other) const {
        return answer.balloonTitle == other.answer.balloonTitle &&
               answer.balloonText == other.answer.balloonText &&
               answer.accountText == other.answer.accountText;
    }
};

// The answer to the account window's request ("帐户查询"): the account text
// (GBK), or nothing when the request failed ("查询出错，请稍后再试").
struct AccountQueried {
    std::optional<std::string> answer;
    bool operator==(const AccountQueried&) const = default;
};

// One value of the session's channel to the windows. The windows receive
// them on the GUI thread, in the order the session decided them, and only
// draw them.
using SessionUpdate = std::variant<tunnel::WindowUpdate, LoginRefused, AccountShown, AccountQueried>;

}  // namespace qirvo::session
