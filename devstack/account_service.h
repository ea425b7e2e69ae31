#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace qirvo::devstack {

// The account web service of the local stack. The client posts the form
// body "UserID=...&Upassword=...&" (values %XX-encoded GBK bytes, a space
// as '+'); a known account with its password gets 200 and a GBK account
// text of several lines, anything else an error status.
struct AccountAnswer {
    int status = 0;
    std::string body;  // GBK
};

AccountAnswer answerAccountQuery(std::string_view formBody);

// The decoded value of field in a form body; nothing when the field is
// missing or its encoding is broken (a '%' without two hex digits).
std::optional<std::string> formValue(std::string_view formBody, std::string_view field);

// The service's path on the account server.
inline constexpr const char* kAccountQueryPath = "/vpnadmin/useradmin/vpnclient.php";

void addAccountService(httplib::Server& server);

}  // namespace qirvo::devstack
