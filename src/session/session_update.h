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

// The speed test began: the speed-test window empties its list and comes
// up beside the main window; "测速" waits disabled.
struct SpeedTestStarted {
    bool operator==(const SpeedTestStarted&) const = default;
};

// One echo's measured time, for a line under the node's name as the node
// box shows it now.
struct SpeedTestReply {
    int timeMs = 0;
    bool operator==(const SpeedTestReply&) const = default;
};

// The speed test is over: "测速" is enabled again. When a retest was asked
// for meanwhile, it starts over with the boxes as they are now.
struct SpeedTestEnded {
    bool again = false;
    bool operator==(const SpeedTestEnded&) const = default;
};

// A plain message for the application's message box (GBK).
struct PlainMessage {
    std::string text;
    bool operator==(const PlainMessage&) const = default;
};

// One value of the session's channel to the windows. The windows receive
// them on the GUI thread, in the order the session decided them, and only
// draw them.
using SessionUpdate = std::variant<tunnel::WindowUpdate, LoginRefused, AccountShown, AccountQueried,
                                   SpeedTestStarted, SpeedTestReply, SpeedTestEnded, PlainMessage>;

}  // namespace qirvo::session
