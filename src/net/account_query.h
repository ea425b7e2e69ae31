#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qirvo::net {

// The account service's path on the account server.
inline constexpr const char* kAccountQueryPath = "/vpnadmin/useradmin/vpnclient.php";

// The form body the account service expects: "UserID=<name>&Upassword=<password>&".
// Each value is encoded byte by byte: ASCII letters and digits stay, a blank
// becomes "+", every other byte becomes "%" and two upper-case hex digits
// (so each byte of a GBK character is sent as its own %XX).
std::string EncodeAccountForm(std::string_view userName, std::string_view password);

struct AccountQueryLimits {
    long connectTimeoutMs = 4000;      // to reach the server
    long totalTimeoutMs = 8000;        // for the whole exchange
    std::size_t maxBytes = 64 * 1024;  // a larger answer is a failure, not cut
};

// Sends the account name and password (GBK, already trimmed) to the account
// service at address (a full "http://host:port/path") and returns the whole
// answer body (GBK, never parsed), or nothing on failure: no connection, a
// transfer error, a time-out, a status outside 2xx, an answer over the
// limit, or cancel turning true. The request is POST over HTTP/1.0 with the
// form content type and nothing else of ours: no proxy (whatever the
// environment says), no authentication, no cookies, no redirects followed,
// no "Expect: 100-continue". Blocks the calling thread until it ends; safe
// on any thread.
std::optional<std::string> QueryAccount(const std::string& address, std::string_view userName,
                                        std::string_view password,
                                        const AccountQueryLimits& limits = {},
                                        const std::atomic<bool>* cancel = nullptr);

}  // namespace qirvo::net
