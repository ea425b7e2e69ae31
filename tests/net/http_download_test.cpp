/*
 * Tests downloadToFile against a local httplib server with fixed routes and against a responder
 * that records raw requests. The file at the target path changes only on success. Each listed
 * failure returns its own DownloadResult, keeps the old contents, leaves no extra file in the
 * folder and finishes within the given limits. Further tests pin the 1 MiB limit, the replacement
 * of a planted symlink, a second request for chunked answers, the use of an environment proxy, and
 * that a plain download leaves libcurl unloaded.
 */
#include "net/http_download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

#include "support/local_http_server.h"
#include "support/raw_http_responder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qirvo::net::DownloadLimits;
using qirvo::net::DownloadResult;
using qirvo::net::downloadToFile;
using qirvo::test::DeadAddress;
using qirvo::test::LocalHttpServer;

constexpr std::size_t kMiB = 1024 * 1024;

class HttpDownload : public testing::Test {
protected:
    void SetUp() override {
        path_ = folder_ + "/list.txt";
        // /body?size=N answers N 'x' bytes, /missing a 404, /moved a redirect to a 3-byte body,
        // and /slow answers only after 1.5 s.
        server_.server.Get("/body", [](const httplib::Request& request, httplib::Response& res) {
            res.set_content(std::string(std::stoul(request.get_param_value("size")), 'x'),
                            "text/plain");
        });
        server_.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        server_.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/body?size=3");
        });
        server_.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("late", "text/plain");
        });
        // Announces no length and sends more than the limit in pieces.
        server_.server.Get("/stream", [](const httplib::Request&, httplib::Response& res) {
            // Twenty 64 KiB pieces make 1280 KiB, past the 1024 KiB limit; a refused write stops
            // the provider early.
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                const std::string piece(64 * 1024, 'y');
                for (int i = 0; i < 20; ++i) {
                    if (!sink.write(piece.data(), piece.size())) return false;
                }
                sink.done();
                return true;
            });
        });
        server_.start();
    }

    std::string url(const std::string& path) const { return server_.baseAddress() + path; }
    // Overwrites the target with text, truncating whatever was there.
    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    // Counts the entries in the temporary folder; a count of 1 after a download shows that no
    // temporary or partial file was left beside the target.
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    LocalHttpServer server_;
    qirvo::test::TempDir dir_;
    // Initialised from dir_, so it must stay declared after dir_.
    const std::string folder_ = dir_.path().string();
    std::string path_;
};

TEST_F(HttpDownload, WholeBodyReplacesTheOldFile) {
    put("old");
    fs::permissions(path_, fs::perms::owner_read);  // a read-only copy left by an earlier run
    // The read-only copy must still be replaced, and the redirect from /moved is followed to its
    // 3-byte body.
    EXPECT_EQ(downloadToFile(url("/body?size=5"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxxxx");
    EXPECT_EQ(downloadToFile(url("/moved"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxx");
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(HttpDownload, FailuresKeepTheOldFileAndLeaveNothingBeside) {
    DeadAddress dead;
    // Short limits of 500 ms to connect and 700 ms in all, so /slow, which waits 1500 ms, fails as
    // a transfer.
    DownloadLimits quick;
    quick.connectTimeoutMs = 500;
    quick.totalTimeoutMs = 700;
    const struct {
        std::string address;
        DownloadResult expected;
    } cases[] = {
        {url("/missing"), DownloadResult::HttpError},
        {dead.baseAddress() + "/x", DownloadResult::TransferFailed},
        {url("/slow"), DownloadResult::TransferFailed},
        {url("/body?size=" + std::to_string(kMiB + 1)), DownloadResult::TooLarge},
        {url("/stream"), DownloadResult::TooLarge},
        {"file:///etc/passwd", DownloadResult::TransferFailed},
        {"not an address", DownloadResult::TransferFailed},
    };
    for (const auto& c : cases) {
        // Each case starts from the same old contents, so any partial write would show.
        put("previous list");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(downloadToFile(c.address, path_, quick), c.expected) << c.address;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.address;
        EXPECT_EQ(qirvo::test::fileContents(path_), "previous list") << c.address;
        EXPECT_EQ(filesInFolder(), 1u) << c.address;
    }
}

// A body of exactly 1024 * 1024 bytes is accepted whole under the default limits; one byte more is
// TooLarge in the case above.
TEST_F(HttpDownload, LimitIsOneMebibyteInclusive) {
    EXPECT_EQ(downloadToFile(url("/body?size=" + std::to_string(kMiB)), path_), DownloadResult::Ok);
    EXPECT_EQ(fs::file_size(path_), kMiB);
}

TEST_F(HttpDownload, PlantedLinkIsReplacedNotWrittenThrough) {
    const std::string target = folder_ + "/target";
    std::ofstream(target) << "victim";
    fs::create_symlink(target, path_);
    // The link itself must become a regular file holding the new body, while the file it pointed
    // at stays untouched.
    EXPECT_EQ(downloadToFile(url("/body?size=4"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(target), "victim");
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxxx");
}

TEST_F(HttpDownload, UnwritableFolderIsAWriteFailure) {
    // A path in a folder that does not exist and an empty path both give WriteFailed.
    EXPECT_EQ(downloadToFile(url("/body?size=4"), folder_ + "/no/such/list.txt"),
              DownloadResult::WriteFailed);
    EXPECT_EQ(downloadToFile(url("/body?size=4"), ""), DownloadResult::WriteFailed);
}

// The request line of each request the responder saw.
std::vector<std::string> requestLines(const qirvo::test::RawHttpResponder& server) {
    // Keeps each request up to its first CRLF, which is its request line.
    std::vector<std::string> lines;
    for (const std::string& request : server.requests()) {
        lines.push_back(request.substr(0, request.find("\r\n")));
    }
    return lines;
}

TEST_F(HttpDownload, AnAnswerInChunksIsAskedAgainThroughLibcurl) {
    qirvo::test::RawHttpResponder server(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    // The chunk "abc" ends up in the file, yet the recorded lines show a first HTTP/1.0 request
    // and then a second HTTP/1.1 request for the same path.
    EXPECT_EQ(downloadToFile(server.baseAddress() + "/list", path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "abc");
    EXPECT_EQ(requestLines(server),
              (std::vector<std::string>{"GET /list HTTP/1.0", "GET /list HTTP/1.1"}));
}

TEST_F(HttpDownload, AProxyInTheEnvironmentIsUsed) {
    qirvo::test::RawHttpResponder proxy("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nvia proxy");
    DeadAddress dead;
    setenv("http_proxy", proxy.baseAddress().c_str(), 1);
    // The download names a dead address but succeeds through the proxy. The proxy's single request
    // line carries the full address with HTTP/1.1, with no HTTP/1.0 attempt before it.
    const DownloadResult result = downloadToFile(dead.baseAddress() + "/list", path_);
    unsetenv("http_proxy");
    EXPECT_EQ(result, DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "via proxy");
    EXPECT_EQ(requestLines(proxy),
              std::vector<std::string>{"GET " + dead.baseAddress() + "/list HTTP/1.1"});
}

bool libcurlMapped() {
    // Scans this process's memory map, one mapping per line, for any line naming libcurl.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("libcurl") != std::string::npos) return true;
    }
    return false;
}

// Run in a process of its own: libcurl, once opened by another test, stays.
TEST_F(HttpDownload, APlainDownloadLeavesLibcurlUnloaded) {
    // The threadsafe style re-runs the test binary for the child, so the child starts without
    // libcurl loaded by other tests. The child exits 0 only if the download succeeded and libcurl
    // is still unmapped.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool ok = downloadToFile(url("/body?size=5"), path_) == DownloadResult::Ok;
            std::_Exit(ok && !libcurlMapped() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // The check itself sees libcurl once it is loaded.
    EXPECT_EQ(downloadToFile(url("/moved"), path_), DownloadResult::Ok);
    // A true result here shows the scan can detect a loaded libcurl, which gives meaning to the
    // child's false.
    EXPECT_TRUE(libcurlMapped());
}

}  // namespace
