/*
 * Checks the runtime loading of libcurl. openCurl takes a soname and returns a CurlOpening: when
 * loading works, its error is empty and its library holds every entry point; when it does not, the
 * error begins with the soname and the entry points are null. A separate test checks that curl()
 * hands each thread the same process-wide library.
 */
#include "net/curl_library.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using qirvo::net::openCurl;

TEST(CurlLibrary, OpensLibcurlWithEveryEntryPointAndMakesAHandle) {
    // Opening by the library's own soname constant must give an empty error, and all seven entry
    // points checked below must be non-null.
    const qirvo::net::CurlOpening opened = openCurl(qirvo::net::kCurlSoname);
    ASSERT_EQ(opened.error, "");
    const qirvo::net::CurlLibrary& curl = opened.library;
    for (const bool present :
         {curl.easyInit != nullptr, curl.easySetopt != nullptr, curl.easyPerform != nullptr,
          curl.easyGetinfo != nullptr, curl.easyCleanup != nullptr, curl.slistAppend != nullptr,
          curl.slistFreeAll != nullptr}) {
        EXPECT_TRUE(present);
    }
    CURL* handle = curl.easyInit();
    ASSERT_NE(handle, nullptr);
    // A real handle must accept an option through the loaded easySetopt and then be freed through
    // easyCleanup.
    EXPECT_EQ(curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L), CURLE_OK);
    curl.easyCleanup(handle);
}

struct RefusedLibrary {
    const char* soname;
    const char* error;  // how the error starts
};

class CurlLibraryRefused : public testing::TestWithParam<RefusedLibrary> {};

TEST_P(CurlLibraryRefused, NamesTheLibraryAndWhatIsWrongAndGivesNoEntryPoint) {
    const qirvo::net::CurlOpening opened = openCurl(GetParam().soname);
    // rfind at position 0 can match only at the start, so this checks that error begins with the
    // expected text.
    EXPECT_EQ(opened.error.rfind(GetParam().error, 0), 0u) << opened.error;
    EXPECT_EQ(opened.library.easyInit, nullptr);
    EXPECT_EQ(opened.library.easyPerform, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurlLibraryRefused,
    testing::Values(RefusedLibrary{"libqirvo-absent.so.0", "libqirvo-absent.so.0: "},
                    // Opens, but is not libcurl.
                    RefusedLibrary{"libc.so.6", "libc.so.6: no entry point curl_global_init"}));

TEST(CurlLibrary, TheProcessLibraryIsOpenedOnceAndSharedByEveryThread) {
    const qirvo::net::CurlLibrary* first = nullptr;
    // Both threads call curl() concurrently; equal pointers show one shared library rather than
    // one per thread.
    std::thread other([&] { first = qirvo::net::curl(); });
    const qirvo::net::CurlLibrary* second = qirvo::net::curl();
    other.join();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first, second);
}

}  // namespace
