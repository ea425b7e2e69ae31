/*
 * Wraps one libcurl easy handle. The constructor gets the process's libcurl, makes the handle and
 * applies the common options. Callers add their own options through set() and setHeaders(), then
 * perform() runs the transfer and status() reads the result. The destructor frees the handle and
 * the header list.
 */
#include "net/capped_transfer.h"

#include <utility>

namespace qirvo::net {

namespace {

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
    : curl_(curl()), answer_{{}, maxBytes} {
    if (curl_ == nullptr) return;
    // A null handle from either step makes every later set() do nothing and makes perform() fail.
    handle_ = curl_->easyInit();
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, totalTimeoutMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
    set(CURLOPT_WRITEFUNCTION, appendCappedBody);
    set(CURLOPT_WRITEDATA, &answer_);
}

CappedTransfer::~CappedTransfer() {
    if (handle_ != nullptr) curl_->easyCleanup(handle_);
    if (headers_ != nullptr) curl_->slistFreeAll(headers_);
}

bool CappedTransfer::setHeaders(std::initializer_list<const char*> lines) {
    if (handle_ == nullptr) return false;
    curl_slist* list = nullptr;
    for (const char* line : lines) {
        curl_slist* const longer = curl_->slistAppend(list, line);
        // On failure, the list built so far is still owned here and freed, and headers_ keeps the
        // earlier list.
        if (longer == nullptr) {
            curl_->slistFreeAll(list);
            return false;
        }
        list = longer;
    }
    set(CURLOPT_HTTPHEADER, list);
    if (headers_ != nullptr) curl_->slistFreeAll(headers_);
    headers_ = list;
    return true;
}

CURLcode CappedTransfer::perform() {
    if (handle_ == nullptr) return CURLE_FAILED_INIT;
    return curl_->easyPerform(handle_);
}

long CappedTransfer::status() const {
    long status = 0;
    if (handle_ != nullptr) curl_->easyGetinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace qirvo::net
