#include "net/http_download.h"

#include <curl/curl.h>

#include "net/capped_body.h"
#include "net/curl_init.h"
#include "platform/file_replace.h"

namespace qirvo::net {

namespace {

DownloadResult transfer(const std::string& address, CappedBody& sink, const DownloadLimits& limits) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return DownloadResult::TransferFailed;
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendCappedBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return DownloadResult::TooLarge;
    if (code != CURLE_OK) return DownloadResult::TransferFailed;
    if (status < 200 || status > 299) return DownloadResult::HttpError;
    return DownloadResult::Ok;
}

}  // namespace

DownloadResult downloadToFile(const std::string& address, const std::string& path,
                              const DownloadLimits& limits) {
    initCurlOnce();
    if (path.empty()) return DownloadResult::WriteFailed;
    CappedBody sink{{}, limits.maxBytes};
    DownloadResult result = transfer(address, sink, limits);
    // Written beside the target and renamed over it: a failed transfer
    // leaves the old file, and nothing planted at the path is written through.
    if (result == DownloadResult::Ok && !platform::replaceFile(path, sink.body, 0600)) {
        result = DownloadResult::WriteFailed;
    }
    return result;
}

}  // namespace qirvo::net
