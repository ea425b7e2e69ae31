#include "net/capped_transfer.h"

#include <mutex>

namespace qirvo::net {

namespace {

CURL* makeHandle() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_easy_init();
}

// libcurl's write callback: appends, or aborts the transfer once the body
// would pass the limit.
size_t appendCappedBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<CappedBody*>(user);
    const std::size_t bytes = size * count;
    if (sink->body.size() + bytes > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, bytes);
    return bytes;
}

}  // namespace

CappedTransfer::CappedTransfer(const std::string& address, long connectTimeoutMs,
                               long totalTimeoutMs, std::size_t maxBytes)
    : curl_(makeHandle()), answer_{{}, maxBytes} {
    if (curl_ == nullptr) return;
    curl_easy_setopt(curl_, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_TIMEOUT_MS, totalTimeoutMs);
    curl_easy_setopt(curl_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, appendCappedBody);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &answer_);
}

CappedTransfer::~CappedTransfer() {
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
}

CURLcode CappedTransfer::perform() {
    if (curl_ == nullptr) return CURLE_FAILED_INIT;
    return curl_easy_perform(curl_);
}

long CappedTransfer::status() const {
    long status = 0;
    if (curl_ != nullptr) curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace qirvo::net
