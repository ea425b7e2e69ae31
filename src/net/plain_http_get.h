#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_download.h"
#include "net/http_message.h"

namespace qirvo::net {

// What a GET of our own came to.
struct PlainGetOutcome {
    // The answer needs what only libcurl does (a redirect, a transfer
    // coding, a head we do not read): nothing is decided, and result and
    // body mean nothing.
    bool leftToLibrary = false;
    DownloadResult result = DownloadResult::TransferFailed;
    std::string body;  // the whole body when result is Ok
};

// Judges an answer as its bytes arrive, in pieces of any size: first its
// head, then its body.
class AnswerReader {
public:
    // A head longer than this is left to libcurl.
    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;

    explicit AnswerReader(std::size_t maxBodyBytes) : maxBytes_(maxBodyBytes) {}

    // Takes the next bytes; the outcome once the answer is decided (the
    // head is one libcurl must read, the status is not 2xx, the body is
    // whole or too large). Not to be called after an outcome.
    std::optional<PlainGetOutcome> take(std::string_view bytes);
    // The outcome when the server closes the connection before take() had
    // one: a body without a length ends there, one shorter than its length
    // failed, and a connection closed before a whole head failed (nothing
    // came) or is left to libcurl (something came that it may read).
    PlainGetOutcome closed();

private:
    static PlainGetOutcome ended(DownloadResult result);
    static PlainGetOutcome leftToLibrary();
    PlainGetOutcome ok(std::size_t bodyBytes);

    std::size_t maxBytes_;
    std::string received_;
    std::optional<HttpResponseHead> head_;
    std::size_t bodyStart_ = 0;
};

// GETs the address over a TCP connection of its own, within the limits of a
// download: connected (the name looked up included) within connectTimeoutMs,
// done within totalTimeoutMs, a body of at most maxBytes. Blocks until then.
// It needs nothing beyond the C library, so the list download at start-up
// does not wait for libcurl and the libraries it loads.
// A status outside 2xx (other than 1xx and 3xx) is HttpError; a body that
// ends before its announced length, a connection that fails or closes
// before any answer, and the time limits give TransferFailed.
PlainGetOutcome plainHttpGet(const PlainHttpAddress& address, const DownloadLimits& limits);

}  // namespace qirvo::net
