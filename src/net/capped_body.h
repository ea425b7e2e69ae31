#pragma once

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

// libcurl's write callback for a CappedBody (user): appends, or aborts the
// transfer once the body would pass the limit.
size_t appendCappedBody(char* data, size_t size, size_t count, void* user);

}  // namespace qirvo::net
