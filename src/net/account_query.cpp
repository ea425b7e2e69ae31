#include "net/account_query.h"

#include <memory>

#include "net/capped_transfer.h"

namespace qirvo::net {

namespace {

void encodeValue(std::string_view value, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : value) {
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
    return cancel != nullptr && cancel->load() ? 1 : 0;  // non-zero aborts
}

struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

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
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    CappedTransfer transfer(address, limits.connectTimeoutMs, limits.totalTimeoutMs,
                            limits.maxBytes);
    CURL* curl = transfer.handle();
    if (curl == nullptr) return std::nullopt;
    const std::string body = EncodeAccountForm(userName, password);

    HeaderList headers(
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded"));
    // HTTP/1.0 never asks for a go-ahead, but say so in case a later curl does.
    if (headers != nullptr && curl_slist_append(headers.get(), "Expect:") == nullptr) {
        headers.reset();
    }
    if (headers == nullptr) return std::nullopt;

    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    // An empty proxy turns off the proxy variables of the environment too.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

    const CURLcode code = transfer.perform();
    const long status = transfer.status();
    if (code != CURLE_OK || transfer.answer().tooLarge) return std::nullopt;
    if (status < 200 || status > 299) return std::nullopt;
    return std::move(transfer.answer().body);
}

}  // namespace qirvo::net
