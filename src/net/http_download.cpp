#include "net/http_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace qirvo::net {

namespace {

struct Sink {
    int fd;
    std::size_t written = 0;
    std::size_t maxBytes;
    bool tooLarge = false;
    bool writeFailed = false;
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    if (sink->written + bytes > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // aborts the transfer
    }
    for (std::size_t done = 0; done < bytes;) {
        const ssize_t n = write(sink->fd, data + done, bytes - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            sink->writeFailed = true;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    sink->written += bytes;
    return bytes;
}

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

DownloadResult transfer(const std::string& address, int fd, const DownloadLimits& limits) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return DownloadResult::TransferFailed;
    Sink sink{fd, 0, limits.maxBytes};
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limits.totalTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);

    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) return DownloadResult::TooLarge;
    if (sink.writeFailed) return DownloadResult::WriteFailed;
    if (code != CURLE_OK) return DownloadResult::TransferFailed;
    if (status < 200 || status > 299) return DownloadResult::HttpError;
    return DownloadResult::Ok;
}

}  // namespace

DownloadResult downloadToFile(const std::string& address, const std::string& path,
                              const DownloadLimits& limits) {
    initCurlOnce();
    if (path.empty()) return DownloadResult::WriteFailed;
    // A new file of our own beside the target: mkstemp creates it
    // exclusively, so nothing planted can redirect the write.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return DownloadResult::WriteFailed;
    DownloadResult result = transfer(address, fd, limits);
    if (result == DownloadResult::Ok && fsync(fd) != 0) result = DownloadResult::WriteFailed;
    if (close(fd) != 0 && result == DownloadResult::Ok) result = DownloadResult::WriteFailed;
    if (result == DownloadResult::Ok && rename(temporary.c_str(), path.c_str()) != 0) {
        result = DownloadResult::WriteFailed;
    }
    if (result != DownloadResult::Ok) unlink(temporary.c_str());
    return result;
}

}  // namespace qirvo::net
