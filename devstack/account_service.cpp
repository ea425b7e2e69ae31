/*
 * Answers the local account query. formValue splits a URL-encoded form body into pairs, and decode
 * turns '+' and %XX escapes back into raw bytes. answerAccountQuery checks the decoded GBK name
 * and password against the test accounts. addAccountService routes POSTs to it, copying the
 * answer's status and GBK body into the response.
 */
#include "account_service.h"

#include <httplib.h>

#include "platform/gbk.h"
#include "test_accounts.h"

namespace qirvo::devstack {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decode(std::string_view encoded) {
    std::string bytes;
    for (size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            bytes += ' ';
        } else if (c == '%') {
            // A '%' needs two more characters, so "%4" at the end of a value rejects the whole
            // value.
            if (i + 2 >= encoded.size()) return std::nullopt;
            const int high = hexDigit(encoded[i + 1]), low = hexDigit(encoded[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // Example: "%C4" gives 12*16+4 = 196 as one raw byte; the result is bytes in whatever
            // charset the client used.
            bytes += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            bytes += c;
        }
    }
    return bytes;
}

}  // namespace

std::optional<std::string> formValue(std::string_view formBody, std::string_view field) {
    // The first pair whose name matches exactly wins. A pair without '=' is skipped, and
    // "UserID=&" yields an empty string rather than nothing.
    while (!formBody.empty()) {
        const size_t amp = formBody.find('&');
        const std::string_view pair = formBody.substr(0, amp);
        const size_t equals = pair.find('=');
        if (equals != std::string_view::npos && pair.substr(0, equals) == field)
            return decode(pair.substr(equals + 1));
        // A trailing '&' leaves an empty rest, which ends the loop the same way.
        if (amp == std::string_view::npos) break;
        formBody.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

AccountAnswer answerAccountQuery(std::string_view formBody) {
    const auto name = formValue(formBody, "UserID");
    const auto password = formValue(formBody, "Upassword");
    // A missing field or a broken escape is a 400; only well-formed requests reach the account
    // lookup.
    if (!name || !password) return {400, platform::gbkText("请求格式错误")};
    const auto account = findTestAccount(*name, *password);
    if (!account) return {403, platform::gbkText("帐户或密码错误")};
    return {200, platform::gbkText(std::string("帐户：") + account->name + "\n套餐：" + account->plan +
                     "\n到期日期：" + account->expires + "\n状态：正常")};
}

void addAccountService(httplib::Server& server) {
    server.Post(kAccountQueryPath,
                [](const httplib::Request& request, httplib::Response& response) {
                    const AccountAnswer answer = answerAccountQuery(request.body);
                    response.status = answer.status;
                    response.set_content(answer.body, "text/plain; charset=gbk");
                });
}

}  // namespace qirvo::devstack
