#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <initializer_list>
#include <string>

#include "net/curl_library.h"

namespace qirvo::net {

// A response body kept in memory up to a limit. Bodies here are small, so
// nothing is written anywhere until the transfer is known to be good.
struct CappedBody {
    std::string body;
    std::size_t maxBytes = 0;
    bool tooLarge = false;  // the server sent more than maxBytes
};

// One HTTP transfer of the client: a libcurl handle and its header list,
// freed however the transfer ends, set up with what every transfer shares
// (the address, no signals, the time limits, the size limit and the body
// kept in memory). The caller adds what is its own (protocols, redirects, a
// form) through set() and setHeaders() before perform(). Waits for the
// process's libcurl (net/curl_library) if it is still being opened.
class CappedTransfer {
public:
    CappedTransfer(const std::string& address, long connectTimeoutMs, long totalTimeoutMs,
                   std::size_t maxBytes);
    ~CappedTransfer();
    CappedTransfer(const CappedTransfer&) = delete;
    CappedTransfer& operator=(const CappedTransfer&) = delete;

    // False when libcurl could not be opened or could not make a handle:
    // nothing can be sent, and perform() fails.
    bool ready() const { return handle_ != nullptr; }

    // curl_easy_setopt: `value` must have the type the option takes (long,
    // curl_off_t, a pointer or a callback), as libcurl reads it unchecked.
    template <class Value>
    void set(CURLoption option, Value value) {
        if (handle_ != nullptr) curl_->easySetopt(handle_, option, value);
    }
    // Replaces the request's extra header lines; false (and none set) when
    // the list could not be made.
    bool setHeaders(std::initializer_list<const char*> lines);

    // Runs the transfer; a body past the limit ends it with tooLarge set.
    CURLcode perform();
    // The HTTP status of the answer (0 when none came).
    long status() const;
    CappedBody& answer() { return answer_; }

private:
    const CurlLibrary* curl_;
    CURL* handle_ = nullptr;
    curl_slist* headers_ = nullptr;
    CappedBody answer_;
};

}  // namespace qirvo::net
