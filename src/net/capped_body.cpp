/*
 * Collects libcurl's incoming body chunks into a CappedBody and refuses the chunk that would cross
 * maxBytes.
 */
#include "net/capped_body.h"

namespace qirvo::net {

size_t appendCappedBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<CappedBody*>(user);
    const std::size_t bytes = size * count;
    // A body that reaches the limit exactly still fits.
    if (sink->body.size() + bytes > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;  // aborts the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

}  // namespace qirvo::net
