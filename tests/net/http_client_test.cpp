#include <gtest/gtest.h>

#include "net/client/DefaultHeaders.h"
#include "net/client/HTTPClient.h"
#include "platform/core/KeyedArchiver.h"
#include "platform/core/KeyedUnarchiver.h"
#include "tests/net/NetTesting.h"
#include "tests/support/LoopbackServer.h"

namespace net {
namespace {

using core::testing::pumpUntil;
using namespace std::chrono_literals;
using Map = core::Value::Map;

// Operation classes that claim every request, to see which one the factory asks first.
template <int N>
class ClaimingOperation : public HTTPRequestOperation {
public:
    static const OperationClass& staticClass() {
        static const OperationClass descriptor(
            "ClaimingOperation" + std::to_string(N), &HTTPRequestOperation::staticClass(),
            [](auto request) {
                return std::shared_ptr<URLConnectionOperation>(new ClaimingOperation(*request));
            },
            [](auto&, auto&) { return true; });
        return descriptor;
    }
    const OperationClass& operationClass() const override { return staticClass(); }

private:
    using HTTPRequestOperation::HTTPRequestOperation;
};
using A = ClaimingOperation<1>;
using B = ClaimingOperation<2>;

std::shared_ptr<HTTPClient> clientFor(const std::string& base) {
    return HTTPClient::create(url::URL::create(base));
}

std::string urlOf(const url::URLRequest& request) {
    return request.url() ? request.url()->absoluteString() : "(none)";
}

TEST(HTTPClientTest, AMissingBaseURLThrowsTheNamedException) {
    try {
        HTTPClient::create(std::nullopt);
        FAIL() << "no exception";
    } catch (const NilBaseURLError& error) {
        EXPECT_STREQ(error.name(), "-[HTTPClient initWithBaseURL:] nil URL");
        EXPECT_STREQ(error.what(), "`url` must not be nil");
    }
}

TEST(HTTPClientTest, PathsResolveBelowTheBaseURL) {
    auto api = clientFor("http://h.test/api");
    EXPECT_EQ(api->baseURL().absoluteString(), "http://h.test/api/");
    EXPECT_EQ(urlOf(api->requestWithMethod("GET", "users", std::nullopt)),
              "http://h.test/api/users");
    EXPECT_EQ(urlOf(api->requestWithMethod("GET", "/users", std::nullopt)), "http://h.test/users");
    auto root = clientFor("http://h.test");  // no path: left as it is
    EXPECT_EQ(root->baseURL().absoluteString(), "http://h.test");
    EXPECT_EQ(urlOf(root->requestWithMethod("GET", "users", std::nullopt)), "http://h.test/users");
}

TEST(HTTPClientTest, QueryMethodsCarryParametersInTheURL) {
    auto client = clientFor("http://h.test/");
    const Map one{{"q", "a b"}};
    EXPECT_EQ(urlOf(client->requestWithMethod("GET", "/s", one)), "http://h.test/s?q=a%20b");
    EXPECT_EQ(urlOf(client->requestWithMethod("DELETE", "/s?x=1", one)),
              "http://h.test/s?x=1&q=a%20b");
    EXPECT_EQ(urlOf(client->requestWithMethod("GET", "/s", Map{})), "http://h.test/s?");
    EXPECT_EQ(urlOf(client->requestWithMethod("GET", "/s", std::nullopt)), "http://h.test/s");

    const auto lower = client->requestWithMethod("get", "/s", one);  // not a query method
    EXPECT_EQ(urlOf(lower), "http://h.test/s");
    EXPECT_EQ(core::stringFromBytes(*lower.httpBody()), "q=a%20b");
}

TEST(HTTPClientTest, BodiesFollowTheParameterEncoding) {
    auto client = clientFor("http://h.test/");
    const auto bare = client->requestWithMethod("POST", "/p", std::nullopt);
    EXPECT_FALSE(bare.httpBody());
    EXPECT_FALSE(bare.valueForHTTPHeaderField("Content-Type"));

    const Map tree{{"n", 1}, {"list", core::Value::List{"x", true}}};
    client->setParameterEncoding(ParameterEncoding::JSON);
    const auto json = client->requestWithMethod("PUT", "/p", tree);
    EXPECT_EQ(json.valueForHTTPHeaderField("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(core::stringFromBytes(*json.httpBody()), R"({"n":1,"list":["x",true]})");

    client->setParameterEncoding(ParameterEncoding::PropertyList);
    const auto plist = client->requestWithMethod("POST", "/p", tree);
    EXPECT_EQ(plist.valueForHTTPHeaderField("Content-Type"), "application/x-plist; charset=utf-8");
    const auto text = core::stringFromBytes(*plist.httpBody());
    EXPECT_NE(text.find("<key>n</key>"), std::string::npos) << text;
    EXPECT_NE(text.find("<string>x</string>"), std::string::npos) << text;

    // A leaf the format cannot hold: the type stays, the body goes.
    client->setParameterEncoding(ParameterEncoding::JSON);
    const auto bytes = client->requestWithMethod("POST", "/p", Map{{"raw", core::Bytes{1, 2}}});
    EXPECT_TRUE(bytes.valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(bytes.httpBody());
}

TEST(HTTPClientTest, DefaultHeadersAreCopiedIntoEachRequest) {
    auto client = clientFor("http://h.test/");
    client->setDefaultHeader("X-Trace", "1");
    EXPECT_EQ(client->defaultValueForHeader("X-Trace"), "1");
    EXPECT_EQ(client->defaultValueForHeader("x-trace"), std::nullopt);
    const auto before = client->requestWithMethod("GET", "/", std::nullopt);
    client->setDefaultHeader("X-Trace", std::nullopt);
    EXPECT_EQ(before.valueForHTTPHeaderField("x-trace"), "1");
    EXPECT_FALSE(
        client->requestWithMethod("GET", "/", std::nullopt).valueForHTTPHeaderField("X-Trace"));

    client->setAuthorizationHeaderWithUsername("Aladdin", "open sesame");
    EXPECT_EQ(client->defaultValueForHeader("Authorization"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    client->setAuthorizationHeaderWithUsername("jo", "");
    EXPECT_EQ(client->defaultValueForHeader("Authorization"), "Basic am86");
    client->setAuthorizationHeaderWithToken("abc");
    EXPECT_EQ(client->defaultValueForHeader("Authorization"), "Token token=\"abc\"");
    client->clearAuthorizationHeader();
    EXPECT_FALSE(client->defaultValueForHeader("Authorization"));
}

TEST(HTTPClientTest, LanguageAndAgentHeadersFollowThePlatform) {
    auto environment = [](std::map<std::string, std::string> values) -> EnvironmentReader {
        return [values](const char* name) -> std::optional<std::string> {
            auto found = values.find(name);
            return found == values.end() ? std::nullopt : std::optional(found->second);
        };
    };
    EXPECT_EQ(acceptLanguageHeader(preferredLanguages(environment({{"LANGUAGE", "fr_CH:de"}}))),
              "fr-CH, de, en-us;q=0.8");
    EXPECT_EQ(preferredLanguages(environment({{"LC_ALL", "de_AT.UTF-8"}, {"LANG", "fr_FR"}})),
              std::vector<std::string>{"de-AT"});
    EXPECT_EQ(preferredLanguages(environment({{"LANG", "C"}})), std::vector<std::string>{"en"});
    EXPECT_EQ(userAgentHeader({"MyApp", "1.3", "iPad", "7.1", 2.0}),
              "MyApp/1.3 (iPad; iOS 7.1; Scale/2.00)");

    setUserAgentPartsProvider([] { return UserAgentParts{"Shot", "2", "Bench", "6.1", 1.5}; });
    auto client = clientFor("http://h.test/");
    setUserAgentPartsProvider({});
    EXPECT_EQ(client->defaultValueForHeader("User-Agent"), "Shot/2 (Bench; iOS 6.1; Scale/1.50)");
    EXPECT_TRUE(client->defaultValueForHeader("Accept-Language"));
    EXPECT_EQ(client->defaultHeaders().size(), 2u);
}

TEST(HTTPClientTest, TheEarliestRegisteredClassIsAskedFirst) {
    auto client = clientFor("http://h.test/");
    EXPECT_FALSE(client->registerHTTPOperationClass(URLConnectionOperation::staticClass()));
    ASSERT_TRUE(client->registerHTTPOperationClass(A::staticClass()));
    ASSERT_TRUE(client->registerHTTPOperationClass(B::staticClass()));
    EXPECT_EQ(client->registeredHTTPOperationClassNames(),
              (std::vector<std::string>{"ClaimingOperation2", "ClaimingOperation1"}));
    const auto request = client->requestWithMethod("GET", "/", std::nullopt);
    auto made = [&] {
        return &client->HTTPRequestOperationWithRequest(request, {}, {})->operationClass();
    };
    EXPECT_EQ(made(), &A::staticClass());
    client->registerHTTPOperationClass(A::staticClass());  // moves to the front, once
    EXPECT_EQ(client->registeredHTTPOperationClassNames().size(), 2u);
    EXPECT_EQ(made(), &B::staticClass());
    client->unregisterHTTPOperationClass(A::staticClass());
    client->unregisterHTTPOperationClass(B::staticClass());
    EXPECT_EQ(made(), &HTTPRequestOperation::staticClass());
}

TEST(HTTPClientTest, AnOperationDroppedBeforeItStartsIsFreedWithItsBlocks) {
    auto client = clientFor("http://h.test/");
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<HTTPRequestOperation> operation = client->HTTPRequestOperationWithRequest(
        client->requestWithMethod("GET", "/", std::nullopt),
        [captured](auto&, auto&) { ++*captured; }, [captured](auto&, auto&) { ++*captured; });
    EXPECT_TRUE(operation.expired());
    EXPECT_EQ(captured.use_count(), 1);
}

TEST(HTTPClientTest, CopiesAndArchivesKeepSettingsButNotTheQueue) {
    auto client = clientFor("http://h.test/api");
    client->setStringEncoding(5);
    client->setParameterEncoding(ParameterEncoding::JSON);
    client->registerHTTPOperationClass(A::staticClass());
    client->setDefaultHeader("X-Token", "t");

    auto copy = client->copy();
    copy->setDefaultHeader("X-Token", "changed");
    EXPECT_EQ(client->defaultValueForHeader("X-Token"), "t");
    EXPECT_NE(copy->operationQueue(), client->operationQueue());

    auto archive = core::KeyedArchiver::archivedDataWithRootObject(*client);
    ASSERT_TRUE(archive);
    auto decoded = core::KeyedUnarchiver::unarchiveObjectWithData(*archive);
    ASSERT_TRUE(decoded);
    auto restored = std::dynamic_pointer_cast<HTTPClient>(*decoded);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->baseURL(), client->baseURL());
    EXPECT_EQ(restored->stringEncoding(), 5u);
    EXPECT_EQ(restored->parameterEncoding(), ParameterEncoding::JSON);
    EXPECT_EQ(restored->registeredHTTPOperationClassNames(),
              client->registeredHTTPOperationClassNames());
    EXPECT_EQ(restored->defaultHeaders(), client->defaultHeaders());
    EXPECT_EQ(restored->operationQueue()->operationCount(), 0u);
}

class HTTPClientServerTest : public ::testing::Test {
protected:
    test::LoopbackServer server;
};

// The login request of the app, byte for byte, from a client released at once.
TEST_F(HTTPClientServerTest, PostPathSendsAFormBodyAndOutlivesItsClient) {
    server.route("/ipad/loginVer2.php",
                 [](auto&) { return test::ScriptedResponse::text(200, "SUCCESS"); });
    std::string answer;
    auto client = HTTPClient::create(url::URL::create(server.url("/")));
    client->postPath("/ipad/loginVer2.php", Map{{"username", "jo@x"}, {"password", "p w&"}},
                     [&](auto&, const std::any& body) {
                         answer = core::stringFromBytes(
                             *std::any_cast<std::shared_ptr<const core::Bytes>>(body));
                     },
                     {});
    client.reset();
    ASSERT_TRUE(pumpUntil([&] { return !answer.empty(); }));
    EXPECT_EQ(answer, "SUCCESS");
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/ipad/loginVer2.php");
    EXPECT_EQ(request.body, "username=jo%40x&password=p%20w%26");
    EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_TRUE(request.header("Accept-Language"));
    EXPECT_TRUE(request.header("User-Agent"));
}

TEST_F(HTTPClientServerTest, CancelAllMatchesMethodAndExactPath) {
    server.route("/slow", [](auto&) {
        auto response = test::ScriptedResponse::text(200, "late");
        response.delayBeforeHeaders = 5s;
        return response;
    });
    auto client = HTTPClient::create(url::URL::create(server.url("/")));
    std::atomic<int> failures{0};
    auto countFailure = [&](auto&, auto&) { ++failures; };
    client->getPath("/slow", std::nullopt, {}, countFailure);
    client->postPath("/slow", std::nullopt, {}, countFailure);
    ASSERT_TRUE(pumpUntil([&] { return server.requestCount() == 2; }));
    const auto operations = client->operationQueue()->operations();
    client->cancelAllHTTPOperationsWithMethod(std::nullopt, "slow");  // no leading "/"
    client->cancelAllHTTPOperationsWithMethod("POST", "/slow");
    int cancelled = 0;
    for (const auto& operation : operations) {
        const auto http = std::static_pointer_cast<HTTPRequestOperation>(operation);
        cancelled += operation->isCancelled();
        EXPECT_EQ(operation->isCancelled(), http->request()->httpMethod() == "POST");
    }
    EXPECT_EQ(cancelled, 1);
    client->cancelAllHTTPOperationsWithMethod(std::nullopt, "/slow");
    ASSERT_TRUE(pumpUntil([&] { return client->operationQueue()->operationCount() == 0; }));
    EXPECT_EQ(failures.load(), 0);  // cancelled operations call neither block
}

}  // namespace
}  // namespace net
