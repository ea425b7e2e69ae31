#include "net/account_query.h"

#include <curl/curl.h>

#include "net/capped_body.h"
#include "net/curl_init.h"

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

// Frees what one request made, however it ends.
struct CurlRequest {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    ~CurlRequest() {
        curl_slist_free_all(headers);
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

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
    initCurlOnce();
    if (cancel != nullptr && cancel->load()) return std::nullopt;
    CurlRequest request;
    if (request.curl == nullptr) return std::nullopt;
    CURL* curl = request.curl;
    const std::string body = EncodeAccountForm(userName, password);
    CappedBody answer{{}, limits.maxBytes};

    request.headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    // HTTP/1.0 never asks for a go-ahead, but say so in case a later curl does.
    request.headers = curl_slist_append(request.headers, "Expect:");
    if (request.headers == nullptr) return std::nullopt;

    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, request.headers);
    // An empty proxy turns off the proxy variables of the environment too.
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendCappedBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));

    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code != CURLE_OK || answer.tooLarge) return std::nullopt;
    if (status < 200 || status > 299) return std::nullopt;
    return std::move(answer.body);
}

}  // namespace qirvo::net
