/*
 * Sends an account name and password as a form-encoded POST and hands back the raw answer body. A
 * CappedTransfer applies the shared limits, and this code adds the protocol, the HTTP version, the
 * body, no proxy, no redirects and a progress callback that polls the cancel flag. The body is
 * returned only for a good 2xx transfer within the size limit.
 */
#include "net/account_query.h"

#include "net/capped_transfer.h"

namespace qirvo::net {

namespace {

void encodeValue(std::string_view value, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
        // Compared as unsigned, so bytes above 0x7F are escaped: 0xC4 becomes "%C4".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9')) {
            out += c;
        } else if (byte == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    // Without a flag, the transfer runs until its own time limits.
    return cancel != nullptr && cancel->load() ? 1 : 0;  // non-zero aborts
}

}  // namespace

std::string EncodeAccountForm(std::string_view userName, std::string_view password) {
    std::string body = "UserID=";
    encodeValue(userName, body);
    body += "&Upassword=";
    encodeValue(password, body);
    body += '&';
    return body;
}

std::optional<std::string> QueryAccount(const std::string& address, std::string_view userName,
                                        std::string_view password, const AccountQueryLimits& limits,
                                        const std::atomic<bool>* cancel) {
    // A cancel that is already set sends nothing.
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    CappedTransfer transfer(address, limits.connectTimeoutMs, limits.totalTimeoutMs,
                            limits.maxBytes);
    if (!transfer.ready()) return std::nullopt;
    const std::string body = EncodeAccountForm(userName, password);
    // HTTP/1.0 never asks for a go-ahead, but say so in case a later curl does.
    if (!transfer.setHeaders({"Content-Type: application/x-www-form-urlencoded", "Expect:"})) {
        return std::nullopt;
    }
    transfer.set(CURLOPT_PROTOCOLS_STR, "http");
    transfer.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    transfer.set(CURLOPT_POST, 1L);
    // libcurl reads the body through this pointer during perform(), so body must stay alive until
    // the end of the function.
    transfer.set(CURLOPT_POSTFIELDS, body.c_str());
    transfer.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    // An empty proxy turns off the proxy variables of the environment too.
    transfer.set(CURLOPT_PROXY, "");
    transfer.set(CURLOPT_FOLLOWLOCATION, 0L);
    // Without this, libcurl never calls the progress callback, and cancel would go unseen.
    transfer.set(CURLOPT_NOPROGRESS, 0L);
    transfer.set(CURLOPT_XFERINFOFUNCTION, onProgress);
    transfer.set(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

    const CURLcode code = transfer.perform();
    const long status = transfer.status();
    // An answer over the limit stops the transfer in the write callback and sets tooLarge.
    if (code != CURLE_OK || transfer.answer().tooLarge) return std::nullopt;
    if (status < 200 || status > 299) return std::nullopt;
    return std::move(transfer.answer().body);
}

}  // namespace qirvo::net
