#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace qirvo::net {

// A response body kept in memory up to a limit. Bodies here are small, so
// nothing is written anywhere until the transfer is known to be good.
struct CappedBody {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;  // the server sent more than maxBytes
};

// One HTTP transfer of the client: a libcurl handle, freed however the
// transfer ends, set up with what every transfer shares (the address, no
// signals, the time limits, the size limit and the body kept in memory).
// The caller adds what is its own (protocols, redirects, a form) through
// handle() before perform(). libcurl's global set-up is done once for the
// process, before the first handle on any thread.
class CappedTransfer {
public:
    CappedTransfer(const std::string& address, long connectTimeoutMs, long totalTimeoutMs,
                   std::size_t maxBytes);
    ~CappedTransfer();
    CappedTransfer(const CappedTransfer&) = delete;
    CappedTransfer& operator=(const CappedTransfer&) = delete;

    // Null when libcurl could not make a handle: nothing can be sent.
    CURL* handle() const { return curl_; }
    // Runs the transfer; a body past the limit ends it with tooLarge set.
    CURLcode perform();
    // The HTTP status of the answer (0 when none came).
    long status() const;
    CappedBody& answer() { return answer_; }

private:
    CURL* curl_;
    CappedBody answer_;
};

}  // namespace qirvo::net
