#include "net/curl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace qirvo::net {

namespace {

// dlsym returns an object pointer; the entry points are functions of the
// type the header declares for them.
template <class Function>
bool take(void* library, const char* name, Function& entry, std::string& error) {
    void* const address = dlsym(library, name);
    if (address == nullptr) {
        if (error.empty()) error = std::string("no entry point ") + name;
        return false;
    }
    entry = reinterpret_cast<Function>(address);
    return true;
}

}  // namespace

CurlOpening openCurl(const char* soname) {
    CurlOpening result;
    void* const library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        result.error = std::string(soname) + ": " + (reason != nullptr ? reason : "not opened");
        return result;
    }
    CurlLibrary& entries = result.library;
    std::string missing;
    CURLcode (*globalInit)(long) = nullptr;
    bool complete = take(library, "curl_global_init", globalInit, missing);
    complete &= take(library, "curl_easy_init", entries.easyInit, missing);
    complete &= take(library, "curl_easy_setopt", entries.easySetopt, missing);
    complete &= take(library, "curl_easy_perform", entries.easyPerform, missing);
    complete &= take(library, "curl_easy_getinfo", entries.easyGetinfo, missing);
    complete &= take(library, "curl_easy_cleanup", entries.easyCleanup, missing);
    complete &= take(library, "curl_slist_append", entries.slistAppend, missing);
    complete &= take(library, "curl_slist_free_all", entries.slistFreeAll, missing);
    if (!complete) {
        result.library = {};
        result.error = std::string(soname) + ": " + missing;
        dlclose(library);
        return result;
    }
    // Before any handle, on this one thread: libcurl's global set-up is not
    // safe beside other calls of the library.
    const CURLcode code = globalInit(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        result.library = {};
        result.error = std::string(soname) + ": global set-up failed (" +
                       std::to_string(static_cast<int>(code)) + ")";
    }
    // Kept open even then: libcurl may have started something of its own.
    return result;
}

const CurlLibrary* curl() {
    // Opened by the first caller; callers on other threads meanwhile wait.
    static const CurlOpening opened = openCurl(kCurlSoname);
    if (!opened.error.empty()) {
        static std::once_flag told;
        std::call_once(told, [&] { std::fprintf(stderr, "qirvo: %s\n", opened.error.c_str()); });
        return nullptr;
    }
    return &opened.library;
}

}  // namespace qirvo::net
