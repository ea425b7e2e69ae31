/*
 * Runs libcurl's global set-up once per process, whichever thread calls first.
 */
#include "net/curl_init.h"

#include <curl/curl.h>

#include <mutex>

namespace qirvo::net {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace qirvo::net
