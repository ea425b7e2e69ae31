#pragma once

#include <cstddef>
#include <string>

namespace qirvo::net {

struct DownloadLimits {
    long connectTimeoutMs = 4000;        // to reach the server
    long totalTimeoutMs = 8000;          // for the whole transfer
    std::size_t maxBytes = 1024 * 1024;  // a larger body is refused
};

enum class DownloadResult {
    Ok,
    TransferFailed,  // no connection, time-out, broken transfer, bad address
    HttpError,       // the server answered with a status other than 2xx
    TooLarge,        // the body is larger than the limit
    WriteFailed,     // the local file could not be written or put in place
};

// Fetches the address (HTTP or HTTPS, redirects followed) into the file at
// path, blocking until the transfer ends. A plain "http://" address, with no
// proxy named in the environment, is fetched without libcurl (see
// net/plain_http_get); an answer that needs libcurl is then asked again
// through it within the time left. The body is written to a new file
// beside path and renamed over it only when the whole transfer succeeded, so
// path holds either its old content or the complete new one. A symbolic link
// at path is replaced, never written through.
DownloadResult downloadToFile(const std::string& address, const std::string& path,
                              const DownloadLimits& limits = {});

}  // namespace qirvo::net
