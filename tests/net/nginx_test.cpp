#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

#include "net/client/HTTPClient.h"
#include "platform/url/HTTPURLResponse.h"
#include "tests/net/NetTesting.h"
#include "tests/support/NginxServer.h"

namespace net {
namespace {

using core::testing::pumpUntil;
using testing::requestFor;
using testing::waitUntilFinished;

std::string randomBytes(std::size_t size) {
    std::mt19937 generator(42);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(generator());
    }
    return bytes;
}

std::string fileContents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

int statusOf(const URLConnectionOperation& operation) {
    auto http = std::dynamic_pointer_cast<const url::HTTPURLResponse>(operation.response());
    return http ? http->statusCode() : 0;
}

// Against Debian's nginx: range resumption, Basic authentication and a redirect.
class NginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!test::NginxServer::isAvailable()) {
            return;
        }
        server = new test::NginxServer;
        if (!server->start("field", "s3cret!")) {
            failure = server->failure();
            return;
        }
        server->writeFile("files/big.bin", kBody);
        server->writeFile("files/target.txt", "you found it");
        server->writeFile("private/order.txt", "order 42");
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        if (!test::NginxServer::isAvailable()) {
            GTEST_SKIP() << "nginx is not installed";
        }
        ASSERT_TRUE(failure.empty()) << failure;
    }

    // Starts a download into a file, pauses it part-way and resumes it.
    std::shared_ptr<HTTPRequestOperation> pauseAndResume(const std::string& path,
                                                         const std::string& file) {
        auto operation = HTTPRequestOperation::create(requestFor(server->url(path)));
        operation->setOutputStream(
            core::OutputStream::outputStreamToFileAtPath(file, core::FileWriteMode::Truncate));
        operation->start();
        EXPECT_TRUE(pumpUntil([&] { return operation->totalBytesRead() >= 256 * 1024; }));
        operation->pause();
        EXPECT_FALSE(operation->isFinished()) << "the download ended before the pause";
        operation->resume();
        EXPECT_TRUE(waitUntilFinished(*operation));
        return operation;
    }

    static inline const std::string kBody = randomBytes(1536 * 1024);
    static inline test::NginxServer* server = nullptr;
    static inline std::string failure;
    // CTest runs the cases of this file as separate processes at once: one file each.
    const std::string download = (std::filesystem::temp_directory_path() /
                                  ("proofshot-download-" + std::to_string(::getpid()) + ".bin"))
                                     .string();
};

TEST_F(NginxTest, APausedDownloadResumesWithAPartialAnswerAndEndsIdentical) {
    auto operation = pauseAndResume("/slow/files/big.bin", download);
    ASSERT_EQ(operation->error(), nullptr);
    EXPECT_EQ(statusOf(*operation), 206);
    EXPECT_GT(operation->offsetContentLength(), 0);
    EXPECT_EQ(operation->totalContentLength(), static_cast<std::int64_t>(kBody.size()));
    EXPECT_TRUE(operation->request()->valueForHTTPHeaderField("If-Range"));
    EXPECT_TRUE(fileContents(download) == kBody);
    std::filesystem::remove(download);
}

TEST_F(NginxTest, AResumeAgainstAServerIgnoringRangesRestartsCleanly) {
    auto operation = pauseAndResume("/slow-norange/files/big.bin", download);
    ASSERT_EQ(operation->error(), nullptr);
    EXPECT_EQ(statusOf(*operation), 200);
    EXPECT_EQ(operation->offsetContentLength(), 0);
    EXPECT_TRUE(fileContents(download) == kBody);
    std::filesystem::remove(download);
}

TEST_F(NginxTest, BasicAuthenticationFromTheURLOrTheClientHeader) {
    const auto port = std::to_string(server->port());
    auto fromURL = HTTPRequestOperation::create(
        requestFor("http://field:s3cret!@127.0.0.1:" + port + "/private/order.txt"));
    auto without = HTTPRequestOperation::create(requestFor(server->url("/private/order.txt")));
    fromURL->start();
    without->start();
    ASSERT_TRUE(waitUntilFinished(*fromURL));
    ASSERT_TRUE(waitUntilFinished(*without));
    EXPECT_EQ(fromURL->responseString(), "order 42");
    ASSERT_NE(without->error(), nullptr);
    EXPECT_EQ(without->error()->localizedDescription(),
              "Expected status code in (200-299), got 401");

    auto client = HTTPClient::create(url::URL::create(server->url("/")));
    client->setAuthorizationHeaderWithUsername("field", "s3cret!");
    std::string body;
    client->getPath(
        "private/order.txt", std::nullopt,
        [&](auto&, const std::any& data) {
            body = core::stringFromBytes(*std::any_cast<std::shared_ptr<const core::Bytes>>(data));
        },
        {});
    ASSERT_TRUE(pumpUntil([&] { return !body.empty(); }));
    EXPECT_EQ(body, "order 42");
}

TEST_F(NginxTest, ARedirectIsFollowed) {
    auto operation = HTTPRequestOperation::create(requestFor(server->url("/moved")));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(*operation));
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(operation->responseString(), "you found it");
    EXPECT_EQ(operation->response()->url().path(), "/files/target.txt");
}

}  // namespace
}  // namespace net
