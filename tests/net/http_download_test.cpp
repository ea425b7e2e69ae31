#include "net/http_download.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/local_http_server.h"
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
    void put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder_), fs::directory_iterator()));
    }

    LocalHttpServer server_;
    qirvo::test::TempDir dir_;
    const std::string folder_ = dir_.path().string();
    std::string path_;
};

TEST_F(HttpDownload, WholeBodyReplacesTheOldFile) {
    put("old");
    fs::permissions(path_, fs::perms::owner_read);  // a read-only copy left by an earlier run
    EXPECT_EQ(downloadToFile(url("/body?size=5"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxxxx");
    EXPECT_EQ(downloadToFile(url("/moved"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxx");
    EXPECT_EQ(filesInFolder(), 1u);
}

TEST_F(HttpDownload, FailuresKeepTheOldFileAndLeaveNothingBeside) {
    DeadAddress dead;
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
        put("previous list");
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(downloadToFile(c.address, path_, quick), c.expected) << c.address;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << c.address;
        EXPECT_EQ(qirvo::test::fileContents(path_), "previous list") << c.address;
        EXPECT_EQ(filesInFolder(), 1u) << c.address;
    }
}

TEST_F(HttpDownload, LimitIsOneMebibyteInclusive) {
    EXPECT_EQ(downloadToFile(url("/body?size=" + std::to_string(kMiB)), path_), DownloadResult::Ok);
    EXPECT_EQ(fs::file_size(path_), kMiB);
}

TEST_F(HttpDownload, PlantedLinkIsReplacedNotWrittenThrough) {
    const std::string target = folder_ + "/target";
    std::ofstream(target) << "victim";
    fs::create_symlink(target, path_);
    EXPECT_EQ(downloadToFile(url("/body?size=4"), path_), DownloadResult::Ok);
    EXPECT_EQ(qirvo::test::fileContents(target), "victim");
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(qirvo::test::fileContents(path_), "xxxx");
}

TEST_F(HttpDownload, UnwritableFolderIsAWriteFailure) {
    EXPECT_EQ(downloadToFile(url("/body?size=4"), folder_ + "/no/such/list.txt"),
              DownloadResult::WriteFailed);
    EXPECT_EQ(downloadToFile(url("/body?size=4"), ""), DownloadResult::WriteFailed);
}

}  // namespace
