#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include "platform/core/InputStream.h"
#include "platform/url/HTTPURLResponse.h"
#include "platform/url/URLConnection.h"
#include "platform/url/URLCredentialStorage.h"
#include "platform/url/URLError.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/RunLoopTesting.h"
#include "tests/url/support/DigestAuth.h"
#include "tests/url/support/RecordingDelegate.h"

namespace {

using core::testing::pumpUntil;
using test::LoopbackServer;
using test::RecordingDelegate;
using test::ScriptedResponse;
using Events = std::vector<std::string>;

class URLConnectionTest : public ::testing::Test {
protected:
    url::MutableURLRequest request(const std::string& target) {
        return url::MutableURLRequest(url::URL::create(server.url(target)));
    }

    std::shared_ptr<RecordingDelegate> load(const url::URLRequest& request,
                                            std::shared_ptr<RecordingDelegate> delegate = nullptr) {
        if (!delegate) {
            delegate = std::make_shared<RecordingDelegate>();
        }
        auto connection = url::URLConnection::create(request, delegate);
        EXPECT_TRUE(pumpUntil([&] { return delegate->ended(); }, 30));
        return delegate;
    }

    url::MutableURLRequest post(const std::string& target, const std::string& body) {
        auto posting = request(target);
        posting.setHTTPMethod("POST");
        posting.setHTTPBody(core::bytesFromString(body));
        return posting;
    }

    static std::shared_ptr<RecordingDelegate> answering(
        RecordingDelegate::ChallengeHandler handler) {
        auto delegate = std::make_shared<RecordingDelegate>();
        delegate->onChallenge = std::move(handler);
        return delegate;
    }

    static void useCredential(const std::shared_ptr<url::URLAuthenticationChallenge>& challenge,
                              const std::string& password) {
        challenge->sender()->useCredential(
            url::URLCredential::create("jo", password, url::URLCredentialPersistence::None),
            challenge);
    }

    LoopbackServer server;
};

TEST_F(URLConnectionTest, DeliversTheResponseBeforeItsDataAndFinishesOnce) {
    ScriptedResponse chunked =
        ScriptedResponse::text(200, std::string(5000, 'x'), "Text/Plain; charset=ISO-8859-1");
    chunked.chunked = true;
    chunked.headers.emplace_back("X-Order", "42");
    server.route("/chunks", [=](const auto&) { return chunked; });

    auto delegate = load(request("/chunks"));

    EXPECT_EQ(delegate->outline(), (Events{"response 200", "data", "cache 5000", "finish"}));
    EXPECT_EQ(delegate->body(), std::string(5000, 'x'));
    auto response = std::dynamic_pointer_cast<const url::HTTPURLResponse>(delegate->response());
    ASSERT_TRUE(response);
    EXPECT_EQ(response->mimeType(), "text/plain");
    EXPECT_EQ(response->textEncodingName(), "iso-8859-1");
    EXPECT_EQ(response->expectedContentLength(), -1);
    EXPECT_EQ(response->valueForHTTPHeaderField("x-order"), "42");
    EXPECT_EQ(response->url().absoluteString(), server.url("/chunks"));
}

TEST_F(URLConnectionTest, ReusesTheConnectionForTheSameHostAndSendsTheRequestAsBuilt) {
    server.route("/echo", [](const auto&) { return ScriptedResponse::text(200, "ok"); });
    auto post = request("/echo");
    post.setHTTPMethod("PUT");
    post.setValue("application/json", "Content-Type");
    post.setValue("", "X-Empty");
    post.setHTTPBody(core::bytesFromString("{\"a\":1}"));

    load(post);
    load(request("/echo?second=1"));

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, "{\"a\":1}");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Content-Length"), "7");
    EXPECT_EQ(requests[0].header("X-Empty"), "");
    EXPECT_EQ(requests[1].target, "/echo?second=1");
    EXPECT_EQ(requests[1].connection, requests[0].connection);
}

// A burst's transfers end one by one, and the last few must not take the others' idle
// connections down with them: the next burst finds every one of them open.
TEST_F(URLConnectionTest, KeepsEveryConnectionOfABurstForTheNextBurst) {
    constexpr int kBurst = 80;  // more than the cache's floor, to see it grow
    std::mutex mutex;
    std::condition_variable allIn;
    int arrived = 0;
    server.route("/gate", [&](const auto&) {
        // Each request holds its connection until its whole burst has arrived, so a burst
        // needs kBurst connections at once.
        std::unique_lock lock(mutex);
        const int burstEnd = (arrived / kBurst + 1) * kBurst;
        ++arrived;
        allIn.notify_all();
        allIn.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= burstEnd; });
        return ScriptedResponse::text(200, "ok");
    });

    for (int burst = 0; burst < 2; ++burst) {
        std::vector<std::shared_ptr<RecordingDelegate>> delegates;
        std::vector<std::shared_ptr<url::URLConnection>> connections;
        for (int i = 0; i < kBurst; ++i) {
            delegates.push_back(std::make_shared<RecordingDelegate>());
            connections.push_back(url::URLConnection::create(request("/gate"), delegates.back()));
        }
        ASSERT_TRUE(pumpUntil(
            [&] {
                return std::all_of(delegates.begin(), delegates.end(),
                                   [](const auto& delegate) { return delegate->ended(); });
            },
            30));
        for (const auto& delegate : delegates) {
            EXPECT_EQ(delegate->body(), "ok");
        }
    }
    EXPECT_EQ(server.connectionCount(), kBurst);
}

// A 303 turns a POST into a GET without body, a 307 sends it again as it was.
TEST_F(URLConnectionTest, FollowsRedirectsTheDelegateAccepts) {
    server.route("/see-other", [](const auto&) { return ScriptedResponse::redirect(303, "/new"); });
    server.route("/temporary", [](const auto&) { return ScriptedResponse::redirect(307, "/new"); });
    server.route("/new", [](const test::RecordedRequest& r) {
        return ScriptedResponse::text(200, r.method + ":" + r.body);
    });
    auto seeOther = post("/see-other", "a=1");
    seeOther.setValue("Basic abc", "Authorization");

    auto delegate = load(seeOther);

    EXPECT_EQ(delegate->outline(),
              (Events{"sent", "redirect 303", "response 200", "data", "cache 4", "finish"}));
    EXPECT_EQ(delegate->body(), "GET:");
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Basic abc");  // same origin keeps it
    EXPECT_EQ(load(post("/temporary", "a=1"))->body(), "POST:a=1");
}

// Refused by the delegate, or pointing at a file (never followed, nor asked about), the
// redirect is delivered as the response with its body.
TEST_F(URLConnectionTest, ARefusedRedirectOrOneToAFileIsDeliveredAsTheResponse) {
    server.route("/old", [](const auto&) { return ScriptedResponse::redirect(302, "/new"); });
    server.route("/to-file",
                 [](const auto&) { return ScriptedResponse::redirect(302, "file:///etc/passwd"); });
    auto refusing = std::make_shared<RecordingDelegate>();
    refusing->followRedirects = false;

    load(request("/old"), refusing);
    auto toFile = load(request("/to-file"));

    EXPECT_EQ(refusing->outline(), (Events{"redirect 302", "response 302", "data", "finish"}));
    EXPECT_EQ(toFile->outline(), (Events{"response 302", "data", "finish"}));
    EXPECT_EQ(refusing->body(), "moved");
    EXPECT_EQ(toFile->body(), "moved");
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(URLConnectionTest, AnswersBasicChallengesThroughTheDelegate) {
    server.route("/private", LoopbackServer::basicAuth("orders", "jo", "secret",
                                                       ScriptedResponse::text(200, "welcome")));
    auto delegate = answering([](url::URLConnection&, const auto& challenge) {
        useCredential(challenge, challenge->previousFailureCount() == 0 ? "wrong" : "secret");
    });

    load(request("/private"), delegate);

    EXPECT_EQ(delegate->outline(),
              (Events{"can authenticate", "challenge 0", "can authenticate", "challenge 1",
                      "response 200", "data", "cache 7", "finish"}));
    EXPECT_EQ(delegate->body(), "welcome");
    const auto& space = delegate->challenges().front()->protectionSpace();
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), server.port());
    EXPECT_EQ(space.protocol(), "http");
    EXPECT_EQ(space.realm(), "orders");
    EXPECT_EQ(space.authenticationMethod(), url::kAuthenticationMethodHTTPBasic);
    EXPECT_EQ(delegate->challenges().front()->failureResponse()->expectedContentLength(), 6);
}

// Handles are reused from transfer to transfer: nothing of one request's credentials or
// cookie handling may reach the next.
TEST_F(URLConnectionTest, NothingOfOneRequestsAuthenticationOrCookiesReachesTheNext) {
    server.route("/basic", LoopbackServer::basicAuth("orders", "jo", "secret",
                                                     ScriptedResponse::text(200, "welcome")));
    server.route("/digest", test::digestAuth("vault", "jo", "s3cret",
                                             ScriptedResponse::text(200, "digested")));
    server.route("/set", [](const auto&) {
        auto response = ScriptedResponse::text(200, "");
        response.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
        return response;
    });
    server.route("/echo", [](const test::RecordedRequest& r) {
        return ScriptedResponse::text(
            200, r.header("Authorization").value_or("-") + " " + r.header("Cookie").value_or("-"));
    });
    auto withoutCookies = request("/echo");
    withoutCookies.setHTTPShouldHandleCookies(false);

    for (int round = 0; round < 3; ++round) {
        auto basic = answering([](auto&, const auto& c) { useCredential(c, "secret"); });
        auto digest = answering([](auto&, const auto& c) { useCredential(c, "s3cret"); });
        EXPECT_EQ(load(request("/basic"), basic)->body(), "welcome");
        EXPECT_EQ(load(request("/digest"), digest)->body(), "digested");
        load(request("/set"));
        EXPECT_EQ(load(withoutCookies)->body(), "- -");
        EXPECT_EQ(load(request("/echo"))->body(), "- session=abc");
        EXPECT_EQ(load(request("/basic"))->outline(),
                  (Events{"can authenticate", "response 401", "data", "finish"}));
    }
}

TEST_F(URLConnectionTest, AnUnansweredChallengeDeliversThe401AndACancelledOneFails) {
    server.route("/private", LoopbackServer::basicAuth("orders", "jo", "secret", {}));

    // The URL's own user and password are not sent unasked.
    auto declined = load(url::URLRequest(url::URL::create(
        "http://jo:secret@127.0.0.1:" + std::to_string(server.port()) + "/private")));
    EXPECT_FALSE(server.requests().back().header("Authorization"));
    EXPECT_EQ(declined->outline(), (Events{"can authenticate", "response 401", "data", "finish"}));
    EXPECT_EQ(declined->body(), "denied");

    auto withoutCredential = load(request("/private"), answering([](auto&, const auto& challenge) {
                                      challenge->sender()->continueWithoutCredential(challenge);
                                  }));
    EXPECT_EQ(withoutCredential->outline(),
              (Events{"can authenticate", "challenge 0", "response 401", "data", "finish"}));
    EXPECT_EQ(withoutCredential->body(), "denied");

    auto cancelled = load(request("/private"), answering([](auto&, const auto& challenge) {
                              challenge->sender()->cancelAuthenticationChallenge(challenge);
                          }));
    EXPECT_EQ(cancelled->outline(), (Events{"can authenticate", "challenge 0", "fail -1012"}));
}

TEST_F(URLConnectionTest, AnswersDigestChallengesWithLibcurlDoingTheArithmetic) {
    server.route("/digest", test::digestAuth("vault", "jo", "s3cret",
                                             ScriptedResponse::text(200, "digested")));
    auto delegate = answering(
        [](url::URLConnection&, const auto& challenge) { useCredential(challenge, "s3cret"); });

    load(request("/digest"), delegate);

    EXPECT_EQ(delegate->body(), "digested");
    ASSERT_EQ(delegate->challenges().size(), 1u);
    EXPECT_EQ(delegate->challenges()[0]->protectionSpace().authenticationMethod(),
              url::kAuthenticationMethodHTTPDigest);
    EXPECT_EQ(delegate->challenges()[0]->protectionSpace().realm(), "vault");
    EXPECT_TRUE(server.requests().back().header("Authorization")->starts_with("Digest "));
}

// Small bodies go out with the head and larger ones after it; either way the bytes arrive
// whole (NULs included), and their progress adds up to the size before the answer comes,
// through a Digest round that sends the request twice as well.
TEST_F(URLConnectionTest, BodyBytesArriveWholeWithTheirProgressBeforeTheAnswer) {
    server.route("/upload", [](const test::RecordedRequest& r) {
        return ScriptedResponse::text(200, std::to_string(r.body.size()));
    });
    server.route("/digest", test::digestAuth("vault", "jo", "s3cret",
                                             ScriptedResponse::text(200, "digested")));
    std::string small("a\0b\r\n", 5);
    small += std::string(2000, '\xff');
    const std::string large(100000, 'L');

    for (const auto* target : {"/upload", "/digest"}) {
        for (const auto& payload : {small, large}) {
            SCOPED_TRACE(std::string(target) + " " + std::to_string(payload.size()));
            auto delegate = answering([](url::URLConnection&, const auto& challenge) {
                useCredential(challenge, "s3cret");
            });

            load(post(target, payload), delegate);

            ASSERT_FALSE(delegate->error());
            EXPECT_EQ(server.requests().back().body, payload);
            auto events = delegate->events();
            auto answer = std::find(events.begin(), events.end(), "response 200");
            ASSERT_NE(answer, events.end());
            EXPECT_EQ(*std::prev(answer), "sent");
            auto uploads = delegate->uploads();
            ASSERT_FALSE(uploads.empty());
            EXPECT_EQ(uploads.back().total, static_cast<std::int64_t>(payload.size()));
            EXPECT_EQ(uploads.back().expected, static_cast<std::int64_t>(payload.size()));
        }
    }
}

TEST_F(URLConnectionTest, CancelBeforeStartSendsNothingAndCallsNothing) {
    server.route("/x", [](const auto&) { return ScriptedResponse::text(200, "x"); });
    auto delegate = std::make_shared<RecordingDelegate>();
    std::weak_ptr<RecordingDelegate> weakDelegate = delegate;
    auto connection = url::URLConnection::create(request("/x"), std::move(delegate),
                                                 url::URLConnection::StartImmediately::No);
    connection->cancel();
    connection->start();
    core::testing::pumpPending();

    EXPECT_TRUE(weakDelegate.expired());  // the delegate was let go at once
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(URLConnectionTest, CancelDuringLoadingStopsEveryCallback) {
    ScriptedResponse slow = ScriptedResponse::text(200, std::string(4096, 'y'));
    slow.chunked = true;
    slow.chunkSize = 512;
    slow.delayBetweenChunks = std::chrono::milliseconds(20);
    server.route("/slow", [=](const auto&) { return slow; });
    auto delegate = std::make_shared<RecordingDelegate>();
    delegate->onData = [](url::URLConnection& connection) { connection.cancel(); };

    auto connection = url::URLConnection::create(request("/slow"), delegate);
    ASSERT_TRUE(pumpUntil([&] { return delegate->callCount() >= 2; }));
    // Long enough for the rest of the body to have been sent.
    ASSERT_TRUE(pumpUntil([&] { return server.responsesCompleted() == 1; }));
    core::testing::pumpPending();

    EXPECT_EQ(delegate->events(), (Events{"response 200", "data"}));
    EXPECT_TRUE(connection->isCancelled());
}

class FailingStream : public core::InputStream {
public:
    void open() override { setStreamStatus(core::StreamStatus::Open); }
    void close() override { setStreamStatus(core::StreamStatus::Closed); }
    bool hasBytesAvailable() const override { return true; }
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t maxLength) override {
        if (sent_ >= 3000) {
            failWith(core::Error("TestDomain", 7));
            return -1;
        }
        std::size_t count = std::min<std::size_t>(maxLength, 1000);
        std::fill_n(buffer, count, 'z');
        sent_ += count;
        return static_cast<std::ptrdiff_t>(count);
    }

private:
    std::size_t sent_ = 0;
};

TEST_F(URLConnectionTest, StreamsTheBodyWithProgressAndFailsWithTheStreamsError) {
    server.route("/upload", [](const test::RecordedRequest& r) {
        return ScriptedResponse::text(200, std::to_string(r.body.size()));
    });
    std::string payload(200000, 'p');
    auto upload = request("/upload");
    upload.setHTTPMethod("POST");
    upload.setHTTPBodyStream(
        core::InputStream::inputStreamWithData(core::bytesFromString(payload)));
    upload.setValue(std::to_string(payload.size()), "Content-Length");

    auto delegate = load(upload);

    EXPECT_EQ(delegate->body(), "200000");
    auto uploads = delegate->uploads();
    ASSERT_FALSE(uploads.empty());
    std::int64_t total = 0;
    for (const auto& step : uploads) {
        total += step.bytes;
        EXPECT_EQ(step.total, total);
        EXPECT_EQ(step.expected, 200000);
    }
    EXPECT_EQ(total, 200000);
    EXPECT_EQ(server.requests()[0].body, payload);

    upload.setHTTPBodyStream(std::make_shared<FailingStream>());
    upload.setValue(std::nullopt, "Content-Length");
    auto failed = load(upload);
    ASSERT_TRUE(failed->error());
    EXPECT_EQ(failed->error()->domain(), "TestDomain");
    EXPECT_EQ(failed->error()->code(), 7);
    EXPECT_EQ(failed->events().back(), "fail 7");
}

TEST_F(URLConnectionTest, NetworkFailuresMapToURLErrors) {
    ScriptedResponse stalled = ScriptedResponse::text(200, "late");
    stalled.delayBeforeHeaders = std::chrono::seconds(20);
    server.route("/stalled", [=](const auto&) { return stalled; });
    ScriptedResponse cut = ScriptedResponse::text(200, std::string(1000, 'c'));
    cut.disconnectAfterBodyBytes = 10;
    server.route("/cut", [=](const auto&) { return cut; });
    auto slow = request("/stalled");
    slow.setTimeoutInterval(0.3);
    // A port that was just free: nobody listens there.
    int refusedPort = LoopbackServer().port();
    ScriptedResponse garbage;
    garbage.rawAnswer = "SURE, HERE IT COMES\r\n\r\nbody";
    server.route("/garbage", [=](const auto&) { return garbage; });
    ScriptedResponse badVersion;
    badVersion.rawAnswer = "HTTP/7.3 200 OK\r\nContent-Length: 2\r\n\r\nok";
    server.route("/version", [=](const auto&) { return badVersion; });
    auto refused =
        url::URLRequest(url::URL::create("http://127.0.0.1:" + std::to_string(refusedPort) + "/"));

    struct Case {
        url::URLRequest request;
        url::URLErrorCode code;
    };
    std::vector<Case> cases = {
        {slow, url::URLErrorCode::TimedOut},
        {request("/cut"), url::URLErrorCode::NetworkConnectionLost},
        {request("/garbage"), url::URLErrorCode::BadServerResponse},
        {request("/version"), url::URLErrorCode::BadServerResponse},
        {refused, url::URLErrorCode::CannotConnectToHost},
        {url::URLRequest(url::URL::create("http://proofshot.invalid/")),
         url::URLErrorCode::CannotFindHost},
        {url::URLRequest(url::URL::create("ftp://127.0.0.1/x")), url::URLErrorCode::UnsupportedURL},
        {url::URLRequest(), url::URLErrorCode::BadURL},
    };
    for (const auto& [request, code] : cases) {
        auto delegate = load(request);
        ASSERT_TRUE(delegate->error()) << static_cast<int>(code);
        EXPECT_EQ(delegate->error()->domain(), url::kURLErrorDomain);
        EXPECT_EQ(delegate->error()->code(), static_cast<std::int64_t>(code));
        EXPECT_FALSE(delegate->error()->localizedDescription().empty());
        if (request.url()) {
            EXPECT_EQ(delegate->error()->failingURL(), request.url()->absoluteString());
            EXPECT_EQ(delegate->error()->string(url::kURLErrorFailingURLStringErrorKey),
                      request.url()->absoluteString());
        }
    }
}

// The time-out bounds each stretch without a byte moving, so it counts from the last byte,
// not from the start, and holds to the interval even when it is short.
TEST_F(URLConnectionTest, TimesOutAfterTheIntervalWithoutABytesMoving) {
    core::testing::ScopedVirtualClock clock;
    std::promise<void> answerNow;
    std::shared_future<void> gate = answerNow.get_future().share();
    std::atomic<bool> asked{false};
    ScriptedResponse trickle = ScriptedResponse::text(200, std::string(3000, 't'));
    trickle.chunked = true;
    trickle.delayBetweenChunks = std::chrono::seconds(30);
    server.route("/trickle", [&, gate](const auto&) {
        asked = true;
        gate.wait();
        return trickle;
    });
    auto slow = request("/trickle");
    slow.setTimeoutInterval(0.5);
    auto delegate = std::make_shared<RecordingDelegate>();
    auto connection = url::URLConnection::create(slow, delegate);

    ASSERT_TRUE(pumpUntil([&] { return asked.load(); }));
    clock.advanceAndPump(0.3);
    answerNow.set_value();
    ASSERT_TRUE(pumpUntil([&] { return delegate->events().size() >= 2; }));  // response, data
    clock.advanceAndPump(0.45);  // 0.75 s since the start, 0.45 s since the last byte
    EXPECT_FALSE(delegate->ended());
    clock.advanceAndPump(0.05);
    ASSERT_TRUE(pumpUntil([&] { return delegate->ended(); }));
    EXPECT_EQ(delegate->outline(), (Events{"response 200", "data", "fail -1001"}));
    EXPECT_EQ(delegate->error()->failingURL(), server.url("/trickle"));
}

TEST_F(URLConnectionTest, OffersOnlyCacheableAnswersForCaching) {
    server.route("/data", [](const auto&) { return ScriptedResponse::text(200, "cached"); });
    server.route("/private", [](const auto&) {
        auto response = ScriptedResponse::text(200, "secret");
        response.headers.emplace_back("Cache-Control", "no-store");
        return response;
    });
    auto post = request("/data");
    post.setHTTPMethod("POST");
    auto reload = request("/data");
    reload.setCachePolicy(url::URLRequestCachePolicy::ReloadIgnoringLocalCacheData);
    auto cacheOnly = request("/data");
    cacheOnly.setCachePolicy(url::URLRequestCachePolicy::ReturnCacheDataDontLoad);

    EXPECT_EQ(load(request("/data"))->outline(),
              (Events{"response 200", "data", "cache 6", "finish"}));
    for (const auto& uncached : {post, reload, request("/private")}) {
        EXPECT_EQ(load(uncached)->outline(), (Events{"response 200", "data", "finish"}));
    }
    EXPECT_EQ(load(cacheOnly)->outline(), (Events{"fail -1008"}));
}

TEST_F(URLConnectionTest, KeepsCookiesOnlyWhenAskedTo) {
    server.route("/set", [](const auto&) {
        auto response = ScriptedResponse::text(200, "");
        response.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
        return response;
    });
    server.route("/get", [](const test::RecordedRequest& r) {
        return ScriptedResponse::text(200, r.header("Cookie").value_or("none"));
    });
    load(request("/set"));
    auto withoutCookies = request("/get");
    withoutCookies.setHTTPShouldHandleCookies(false);

    EXPECT_EQ(load(request("/get"))->body(), "session=abc");
    EXPECT_EQ(load(withoutCookies)->body(), "none");
}

TEST_F(URLConnectionTest, LoadsFileURLs) {
    std::string path = ::testing::TempDir() + "proofshot-url-file.json";
    std::ofstream(path) << "{\"ok\":true}";

    auto delegate = load(url::URLRequest(url::URL::fileURL(path)));
    ::unlink(path.c_str());

    EXPECT_EQ(delegate->body(), "{\"ok\":true}");
    ASSERT_TRUE(delegate->response());
    EXPECT_EQ(delegate->response()->mimeType(), "application/json");
    EXPECT_EQ(delegate->response()->expectedContentLength(), 11);
    auto missing = load(url::URLRequest(url::URL::fileURL(path)));
    EXPECT_EQ(missing->events(), (Events{"fail -1100"}));
}

}  // namespace
