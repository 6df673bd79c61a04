#include <gtest/gtest.h>

#include <vector>

#include "net/NetworkingErrors.h"
#include "net/operations/URLConnectionOperation.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Thread.h"
#include "platform/url/HTTPURLResponse.h"
#include "platform/url/URLError.h"
#include "tests/net/NetTesting.h"
#include "tests/support/LoopbackServer.h"

namespace net {
namespace {

using core::testing::pumpUntil;
using namespace std::chrono_literals;
using testing::Flag;
using testing::requestFor;
using testing::waitUntilFinished;

// Records the start and finish notifications one operation posts.
struct NotificationLog {
    explicit NotificationLog(const URLConnectionOperation& operation) {
        auto center = core::NotificationCenter::defaultCenter();
        for (auto name :
             {URLConnectionOperationStartNotification, URLConnectionOperationFinishNotification}) {
            tokens.push_back(center->addObserver(
                std::string(name), &operation, [this](const core::Notification& n) {
                    std::lock_guard guard(mutex);
                    names.push_back(n.name == URLConnectionOperationStartNotification ? "start"
                                                                                      : "finish");
                }));
        }
    }
    std::vector<std::string> snapshot() {
        std::lock_guard guard(mutex);
        return names;
    }
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<core::ObserverToken> tokens;
};

int statusOf(const URLConnectionOperation& operation) {
    auto http = std::dynamic_pointer_cast<const url::HTTPURLResponse>(operation.response());
    return http ? http->statusCode() : 0;
}

std::string bodyText(const URLConnectionOperation& operation) {
    auto data = operation.responseData();
    return data ? core::stringFromBytes(*data) : std::string();
}

class URLConnectionOperationTest : public ::testing::Test {
protected:
    std::shared_ptr<URLConnectionOperation> operationFor(const std::string& path) {
        return URLConnectionOperation::create(requestFor(server.url(path)));
    }
    void routeStalled(const std::string& path) {
        server.route(path, [](auto&) {
            auto response = test::ScriptedResponse::text(200, "late");
            response.delayBeforeHeaders = 5s;
            return response;
        });
    }
    test::LoopbackServer server;
};

TEST_F(URLConnectionOperationTest, LoadsTheBodyIntoMemoryAndAnnouncesEachStateOnce) {
    server.route("/hello", [](auto&) { return test::ScriptedResponse::text(200, "hi there"); });
    auto operation = operationFor("/hello");
    NotificationLog log(*operation);
    std::vector<std::string> announced;
    std::mutex mutex;
    std::vector<core::ObserverToken> tokens;
    for (const char* key : {"isReady", "isExecuting", "isFinished"}) {
        tokens.push_back(operation->addObserver(key, [&](const std::string& k, auto phase) {
            if (phase == core::Observable::Phase::DidChange) {
                std::lock_guard guard(mutex);
                announced.push_back(k);
            }
        }));
    }
    operation->start();
    ASSERT_TRUE(waitUntilFinished(*operation));
    EXPECT_EQ(core::stringFromBytes(*operation->responseData()), "hi there");
    EXPECT_EQ(operation->responseString(), "hi there");
    EXPECT_EQ(operation->totalBytesRead(), 8);
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"start", "finish"}));
    std::lock_guard guard(mutex);
    EXPECT_EQ(announced,
              (std::vector<std::string>{"isReady", "isExecuting", "isExecuting", "isFinished"}));
}

// A queue hands each start straight to the network thread, where the connection is made.
TEST_F(URLConnectionOperationTest, AQueueStartsItOnTheNetworkThreadOneAfterAnother) {
    server.route("/hello", [](auto&) { return test::ScriptedResponse::text(200, "hi there"); });
    auto queue = core::OperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    std::mutex mutex;
    std::vector<std::shared_ptr<core::Thread>> startedOn;
    std::vector<std::shared_ptr<URLConnectionOperation>> operations;
    std::vector<core::ObserverToken> tokens;
    for (int i = 0; i < 3; ++i) {
        auto operation = operationFor("/hello");
        tokens.push_back(operation->addObserver(
            "isExecuting", [&, observed = operation.get()](const std::string&, auto phase) {
                if (phase == core::Observable::Phase::DidChange && observed->isExecuting()) {
                    std::lock_guard guard(mutex);
                    startedOn.push_back(core::Thread::current());
                }
            }));
        operations.push_back(operation);
    }
    operations[1]->cancel();
    for (const auto& operation : operations) {
        queue->addOperation(operation);
    }
    for (const auto& operation : operations) {
        ASSERT_TRUE(waitUntilFinished(*operation));
    }

    EXPECT_EQ(bodyText(*operations[0]), "hi there");
    EXPECT_EQ(operations[1]->response(), nullptr);  // cancelled before it started
    EXPECT_EQ(bodyText(*operations[2]), "hi there");
    EXPECT_EQ(server.requestCount(), 2);
    std::lock_guard guard(mutex);
    EXPECT_EQ(startedOn, std::vector<std::shared_ptr<core::Thread>>(
                             3, URLConnectionOperation::networkRequestThread()));
}

TEST_F(URLConnectionOperationTest, RefusedTransitionsChangeNothing) {
    server.route("/x", [](auto&) { return test::ScriptedResponse::text(200, "x"); });
    auto operation = operationFor("/x");
    NotificationLog log(*operation);
    operation->pause();  // ready -> paused, silently
    EXPECT_TRUE(operation->isPaused());
    operation->start();  // refused while paused
    EXPECT_TRUE(operation->isPaused());
    EXPECT_TRUE(log.snapshot().empty());

    operation->resume();
    ASSERT_TRUE(waitUntilFinished(*operation));
    operation->start();
    operation->cancel();
    operation->pause();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isCancelled());
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"start", "finish"}));
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(URLConnectionOperationTest, CancelledBeforeStartOrWhilePausedItFinishesWithoutAConnection) {
    auto ready = operationFor("/never");
    ready->cancel();
    ready->cancel();
    EXPECT_TRUE(ready->isReady());
    ready->start();
    ASSERT_TRUE(waitUntilFinished(*ready));
    EXPECT_EQ(ready->error(), nullptr);

    auto paused = operationFor("/paused");
    Flag completed;
    paused->setCompletionBlock([completed] { completed.raise(); });
    paused->pause();
    paused->cancel();
    ASSERT_TRUE(completed.wait());
    EXPECT_TRUE(paused->isFinished());
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(URLConnectionOperationTest, PausingAnExecutingOperationPostsFinishButRunsNoCompletion) {
    server.route("/stream", [](auto&) {
        auto response = test::ScriptedResponse::text(200, std::string(64 * 1024, 'a'));
        response.chunked = true;
        response.delayBetweenChunks = 50ms;
        return response;
    });
    auto operation = operationFor("/stream");
    NotificationLog log(*operation);
    std::atomic<int> completions{0};
    operation->setCompletionBlock([&completions] { ++completions; });
    operation->start();
    ASSERT_TRUE(pumpUntil([&] { return operation->totalBytesRead() > 0; }));
    operation->pause();
    EXPECT_TRUE(operation->isPaused());
    EXPECT_EQ(operation->error(), nullptr);
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"start", "finish"}));

    operation->resume();
    ASSERT_TRUE(waitUntilFinished(*operation));
    // The finish announcement and the completion block travel on different threads.
    ASSERT_TRUE(pumpUntil([&] { return completions.load() == 1 && log.snapshot().size() >= 4; }));
    EXPECT_EQ(log.snapshot(), (std::vector<std::string>{"start", "finish", "start", "finish"}));
    EXPECT_EQ(server.requestCount(), 2u);
}

// A body that cannot be stored whole must fail, not pass for complete.
TEST_F(URLConnectionOperationTest, AChunkTheOutputStreamCannotTakeFailsTheOperation) {
    server.route("/big", [](auto&) {
        return test::ScriptedResponse::text(200, std::string(256 * 1024, 'z'));
    });
    auto operation = operationFor("/big");
    operation->setOutputStream(
        core::OutputStream::outputStreamToFileAtPath("/dev/full", core::FileWriteMode::Truncate));
    operation->start();
    ASSERT_TRUE(waitUntilFinished(*operation));
    ASSERT_NE(operation->error(), nullptr);
    EXPECT_EQ(operation->error()->domain(), core::POSIXErrorDomain);
    EXPECT_EQ(operation->responseData(), nullptr);
}

TEST_F(URLConnectionOperationTest, ResponseStringFollowsTheResponseCharset) {
    server.route("/latin1", [](auto&) {
        return test::ScriptedResponse::text(200, "caf\xe9", "text/plain; charset=iso-8859-1");
    });
    server.route("/utf8", [](auto&) { return test::ScriptedResponse::text(200, "caf\xe9"); });
    auto latin1 = operationFor("/latin1");
    auto utf8 = operationFor("/utf8");
    EXPECT_EQ(latin1->responseString(), std::nullopt);
    latin1->start();
    utf8->start();
    ASSERT_TRUE(waitUntilFinished(*latin1));
    ASSERT_TRUE(waitUntilFinished(*utf8));
    EXPECT_EQ(latin1->responseString(), "caf\xc3\xa9");
    EXPECT_EQ(utf8->responseString(), std::nullopt);  // not valid UTF-8
}

TEST_F(URLConnectionOperationTest, StartedOnAThrowawayThreadAndForgottenItStillCompletes) {
    server.route("/upload", [](auto&) { return test::ScriptedResponse::text(200, "ok"); });
    Flag completed;
    auto watcher = std::make_shared<std::weak_ptr<URLConnectionOperation>>();
    const std::string address = server.url("/upload");
    core::Thread::detach([address, completed, watcher] {
        auto operation = URLConnectionOperation::create(requestFor(address));
        *watcher = operation;
        operation->setCompletionBlock([completed] { completed.raise(); });
        operation->start();
    });
    ASSERT_TRUE(completed.wait());
    EXPECT_TRUE(pumpUntil([&] { return watcher->expired(); }));  // released, not leaked
}

TEST_F(URLConnectionOperationTest, DownloadProgressRunsOnTheMainQueueWithRunningTotals) {
    server.route("/progress", [](auto&) {
        auto response = test::ScriptedResponse::text(200, std::string(3000, 'p'));
        response.chunked = true;
        response.chunkSize = 1000;
        response.delayBetweenChunks = 10ms;
        return response;
    });
    auto operation = operationFor("/progress");
    std::int64_t bytes = 0;
    std::int64_t last = 0;
    bool onMain = true;
    operation->setDownloadProgressBlock([&](std::int64_t n, std::int64_t total, std::int64_t) {
        onMain = onMain && core::Thread::isMainThread();
        bytes += n;
        last = total;
    });
    operation->start();
    ASSERT_TRUE(pumpUntil([&] { return operation->isFinished() && last == 3000; }));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(bytes, 3000);
}

TEST_F(URLConnectionOperationTest, AnswersTheFirstChallengeWithTheURLsCredentialsOnly) {
    server.route("/auth", test::LoopbackServer::basicAuth("r", "jo", "s3cret",
                                                          test::ScriptedResponse::text(200, "in")));
    const auto port = std::to_string(server.port());
    auto good =
        URLConnectionOperation::create(requestFor("http://jo:s3cret@127.0.0.1:" + port + "/auth"));
    auto bad =
        URLConnectionOperation::create(requestFor("http://jo:wrong@127.0.0.1:" + port + "/auth"));
    good->start();
    bad->start();
    ASSERT_TRUE(waitUntilFinished(*good));
    ASSERT_TRUE(waitUntilFinished(*bad));
    EXPECT_EQ(statusOf(*good), 200);
    EXPECT_EQ(statusOf(*bad), 401);  // the refused credential is not offered again
}

// The refusing block reaches the operation through a copy of a cancelled one: a copy is a
// fresh operation that keeps the blocks.
TEST_F(URLConnectionOperationTest, ACopyKeepsARedirectBlockThatDeliversTheRedirectAnswer) {
    server.route("/old", [&](auto&) { return test::ScriptedResponse::redirect(302, "/new"); });
    server.route("/new", [](auto&) { return test::ScriptedResponse::text(200, "new"); });
    auto original = operationFor("/old");
    std::atomic<int> asked{0};
    original->setRedirectResponseBlock([&](auto&, auto, auto&) {
        ++asked;
        return nullptr;
    });
    original->cancel();
    auto refused = original->copy();
    EXPECT_TRUE(refused->isReady());
    EXPECT_FALSE(refused->isCancelled());
    EXPECT_NE(refused->outputStream(), original->outputStream());
    auto followed = operationFor("/old");
    refused->start();
    followed->start();
    ASSERT_TRUE(waitUntilFinished(*refused));
    ASSERT_TRUE(waitUntilFinished(*followed));
    EXPECT_EQ(statusOf(*refused), 302);
    EXPECT_EQ(asked.load(), 1);
    EXPECT_EQ(followed->responseString(), "new");
}

TEST_F(URLConnectionOperationTest, BackgroundExpiryRunsTheHandlerAndCancelsWithTheCancelledError) {
    routeStalled("/slow");
    auto operation = operationFor("/slow");
    bool expired = false;
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler([&] { expired = true; });
    const auto identifier = operation->backgroundTaskIdentifier();
    EXPECT_NE(identifier, kBackgroundTaskInvalid);
    operation->setShouldExecuteAsBackgroundTaskWithExpirationHandler({});  // only once
    EXPECT_EQ(operation->backgroundTaskIdentifier(), identifier);
    operation->start();
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 1; }));
    BackgroundTaskService::shared().expireAll();
    EXPECT_TRUE(expired);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_EQ(operation->backgroundTaskIdentifier(), kBackgroundTaskInvalid);
    ASSERT_TRUE(waitUntilFinished(*operation));
    ASSERT_NE(operation->error(), nullptr);
    EXPECT_EQ(operation->error()->domain(), url::kURLErrorDomain);
    EXPECT_EQ(operation->error()->code(), -999);
    EXPECT_EQ(operation->error()->failingURL(), server.url("/slow"));
}

TEST_F(URLConnectionOperationTest, ArchivingPausesAndRoundTripsTheLoadedState) {
    server.route("/data", [](auto&) { return test::ScriptedResponse::text(200, "payload"); });
    auto loaded = operationFor("/data");
    loaded->start();
    ASSERT_TRUE(waitUntilFinished(*loaded));
    auto archive = core::KeyedArchiver::archivedDataWithRootObject(*loaded);
    ASSERT_TRUE(archive);
    auto decoded = core::KeyedUnarchiver::unarchiveObjectWithData(*archive);
    ASSERT_TRUE(decoded) << decoded.error().description();
    auto restored = std::dynamic_pointer_cast<URLConnectionOperation>(*decoded);
    ASSERT_NE(restored, nullptr);
    EXPECT_TRUE(restored->isReady());  // a decoded operation can be run again
    EXPECT_EQ(restored->request()->url(), loaded->request()->url());
    EXPECT_EQ(restored->request()->allHTTPHeaderFields().entries(),
              loaded->request()->allHTTPHeaderFields().entries());
    EXPECT_EQ(restored->responseString(), "payload");
    EXPECT_EQ(restored->totalBytesRead(), 7);
    EXPECT_EQ(statusOf(*restored), 200);

    routeStalled("/slow");
    auto running = operationFor("/slow");
    running->start();
    core::KeyedArchiver archiver;
    running->encode(archiver);
    EXPECT_TRUE(running->isPaused());
}

}  // namespace
}  // namespace net
