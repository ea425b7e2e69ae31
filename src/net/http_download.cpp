#include "net/http_download.h"

#include "net/capped_transfer.h"
#include "platform/file_replace.h"

namespace qirvo::net {

namespace {

// The body of the answer, in memory, once the transfer is good.
DownloadResult fetch(const std::string& address, const DownloadLimits& limits,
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
