#pragma once

#include <curl/curl.h>

#include <string>

namespace qirvo::net {

// The libcurl entry points the client uses, taken from the library at run
// time. Linked at build time, libcurl and the two dozen libraries it brings
// (TLS, Kerberos, LDAP, SSH...) would be loaded before main() and delay the
// first window by some 10 ms. The list download at start-up does without it
// (net/plain_http_get); the first transfer that needs it opens it.
struct CurlLibrary {
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easyPerform)(CURL*) = nullptr;
    CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easyCleanup)(CURL*) = nullptr;
    curl_slist* (*slistAppend)(curl_slist*, const char*) = nullptr;
    void (*slistFreeAll)(curl_slist*) = nullptr;
};

struct CurlOpening {
    CurlLibrary library;
    std::string error;  // empty when the library is open and set up
};

// The name libcurl's run-time library has on every Linux of the ABI we build
// for.
inline constexpr const char* kCurlSoname = "libcurl.so.4";

// Opens the library `soname`, takes the entry points above and runs
// libcurl's global set-up. The library stays open for the life of the
// process. On failure, `error` names the library and what is wrong (not
// found, an entry point missing, the set-up failed) and `library` is empty.
CurlOpening openCurl(const char* soname);

// The process's libcurl, opened once from kCurlSoname by the first call,
// which takes some milliseconds; calls on other threads meanwhile wait.
// Returns the entry points, or null when the library could not be opened;
// the reason is then written to standard error once. Safe on any thread.
const CurlLibrary* curl();

}  // namespace qirvo::net
