#include "net/http_download.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "net/capped_transfer.h"
#include "net/http_message.h"
#include "net/plain_http_get.h"
#include "platform/file_replace.h"

namespace qirvo::net {

namespace {

using Clock = std::chrono::steady_clock;

// libcurl sends its requests through the proxy these name; a request of our
// own would go around it.
bool proxyInEnvironment() {
    for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// The limits less the time already spent, at least a millisecond each.
DownloadLimits remaining(DownloadLimits limits, Clock::time_point started) {
    const long spent = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    limits.connectTimeoutMs = std::max(1L, limits.connectTimeoutMs - spent);
    limits.totalTimeoutMs = std::max(1L, limits.totalTimeoutMs - spent);
    return limits;
}

DownloadResult fetchWithLibcurl(const std::string& address, const DownloadLimits& limits,
                                std::string& body) {
    CappedTransfer transfer(address, limits.connectTimeoutMs, limits.totalTimeoutMs,
                            limits.maxBytes);
    if (!transfer.ready()) return DownloadResult::TransferFailed;
    transfer.set(CURLOPT_PROTOCOLS_STR, "http,https");
    transfer.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    transfer.set(CURLOPT_FOLLOWLOCATION, 1L);
    transfer.set(CURLOPT_MAXREDIRS, 5L);
    const CURLcode code = transfer.perform();
    if (transfer.answer().tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        return DownloadResult::TooLarge;
    }
    if (code != CURLE_OK) return DownloadResult::TransferFailed;
    const long status = transfer.status();
    if (status < 200 || status > 299) return DownloadResult::HttpError;
    body = std::move(transfer.answer().body);
    return DownloadResult::Ok;
}

// The body of the answer, in memory, once the transfer is good. A plain
// address is fetched by a request of our own; libcurl takes the rest.
DownloadResult fetch(const std::string& address, const DownloadLimits& limits,
                     std::string& body) {
    const Clock::time_point started = Clock::now();
    if (const auto plain = parsePlainHttpAddress(address); plain && !proxyInEnvironment()) {
        PlainGetOutcome outcome = plainHttpGet(*plain, limits);
        if (!outcome.leftToLibrary) {
            body = std::move(outcome.body);
            return outcome.result;
        }
        return fetchWithLibcurl(address, remaining(limits, started), body);
    }
    return fetchWithLibcurl(address, limits, body);
}

}  // namespace

DownloadResult downloadToFile(const std::string& address, const std::string& path,
                              const DownloadLimits& limits) {
    if (path.empty()) return DownloadResult::WriteFailed;
    std::string body;
    DownloadResult result = fetch(address, limits, body);
    // Written beside the target and renamed over it: a failed transfer
    // leaves the old file, and nothing planted at the path is written through.
    if (result == DownloadResult::Ok && !platform::replaceFile(path, body, 0600)) {
        result = DownloadResult::WriteFailed;
    }
    return result;
}

}  // namespace qirvo::net
