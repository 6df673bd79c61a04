// Against Debian's nginx: range resumption, Basic authentication and a redirect; and the typed
// operations reading real files with the content types of nginx's own mime.types, each its own
// kind, refusing another kind by its type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <any>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>

#include "net/NetworkingErrors.h"
#include "net/client/HTTPClient.h"
#include "net/operations/JSONRequestOperation.h"
#include "net/operations/PropertyListRequestOperation.h"
#include "net/operations/XMLParserRequestOperation.h"
#include "net/ui/ImageRequestOperation.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/JPEGEncoder.h"
#include "platform/ui/PNGEncoder.h"
#include "platform/url/HTTPURLResponse.h"
#include "tests/net/NetTesting.h"
#include "tests/net/PropertyListTesting.h"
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

std::shared_ptr<ui::Image> blankImage(int width, int height) {
    return ui::Image::create(
        std::make_shared<const ui::Bitmap>(width, height, ui::PixelFormat::RGB8));
}

std::string pngOf(int width, int height) {
    return core::stringFromBytes(ui::PNGRepresentation(*blankImage(width, height)).value());
}

std::string jpegOf(int width, int height) {
    return core::stringFromBytes(ui::JPEGRepresentation(*blankImage(width, height), 0.8).value());
}

void appendLittleEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    }
}

// A one-image icon file of side x side pixels, 32 bits each, in the classic bitmap form.
std::string icoOf(std::uint8_t side) {
    const std::uint32_t pixels = side * side * 4u;
    const std::uint32_t maskRow = ((side + 31u) / 32u) * 4u;
    const std::uint32_t imageSize = 40 + pixels + maskRow * side;
    std::string ico;
    appendLittleEndian(ico, 0, 2);  // reserved
    appendLittleEndian(ico, 1, 2);  // icon
    appendLittleEndian(ico, 1, 2);  // one image
    ico.push_back(static_cast<char>(side));
    ico.push_back(static_cast<char>(side));
    appendLittleEndian(ico, 0, 2);   // no palette, reserved
    appendLittleEndian(ico, 1, 2);   // planes
    appendLittleEndian(ico, 32, 2);  // bits per pixel
    appendLittleEndian(ico, imageSize, 4);
    appendLittleEndian(ico, 22, 4);  // offset of the image
    appendLittleEndian(ico, 40, 4);
    appendLittleEndian(ico, side, 4);
    appendLittleEndian(ico, side * 2u, 4);  // colour and mask halves
    appendLittleEndian(ico, 1, 2);
    appendLittleEndian(ico, 32, 2);
    ico.append(24, '\0');
    ico.append(pixels, '\x7f');
    ico.append(maskRow * side, '\0');
    return ico;
}

constexpr const char* kPlistXML = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>order</key><integer>4711</integer>
<key>photos</key><array><string>a.jpg</string><string>b.jpg</string></array></dict></plist>)";

struct Outcome {
    bool done = false;
    std::any object;
    std::optional<core::Error> error;
};

class CountingDelegate : public XMLParserDelegate {
public:
    std::vector<std::string> elements;
    void didStartElement(XMLParser&, const std::string& name, const Attributes&) override {
        elements.push_back(name);
    }
};

class NginxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<test::NginxServer>();
        if (!test::NginxServer::isAvailable() || !server->start("field", "s3cret!")) {
            return;
        }
        server->writeFile("files/big.bin", kBody);
        server->writeFile("files/target.txt", "you found it");
        server->writeFile("private/order.txt", "order 42");
        server->writeFile("api/order.json", R"({"order":"4711","photos":["a.jpg","b.jpg"]})");
        server->writeFile("api/order.xml", "<order id=\"4711\"><photo/><photo/></order>");
        server->writeFile("api/text.plist", kPlistXML);
        server->writeFile("api/binary.plist", testing::binaryPropertyListOf(kPlistXML));
        server->writeFile("img/thumb.png", pngOf(24, 16));
        server->writeFile("img/thumb.jpg", jpegOf(32, 20));
        server->writeFile("img/favicon.ico", icoOf(16));
    }
    static void TearDownTestSuite() { server.reset(); }
    void SetUp() override {
        if (!test::NginxServer::isAvailable()) {
            GTEST_SKIP() << "nginx is not installed";
        }
        ASSERT_TRUE(server->failure().empty()) << server->failure();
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

    template <class Operation>
    std::shared_ptr<Operation> run(const std::string& path, Outcome& outcome) {
        auto operation = Operation::create(requestFor(server->url(path)));
        runOperation(*operation, outcome);
        return operation;
    }

    static void runOperation(HTTPRequestOperation& operation, Outcome& outcome) {
        operation.setCompletionBlockWithSuccess(
            [&outcome](const auto&, const std::any& object) {
                outcome.object = object;
                outcome.done = true;
            },
            [&outcome](const auto&, const core::Error& error) {
                outcome.error = error;
                outcome.done = true;
            });
        operation.start();
        EXPECT_TRUE(pumpUntil([&] { return outcome.done; }))
            << operation.request()->url()->absoluteString();
    }

    static std::string mimeTypeOf(const URLConnectionOperation& operation) {
        return operation.response() ? operation.response()->mimeType().value_or("") : "";
    }

    static inline const std::string kBody = randomBytes(1536 * 1024);
    static inline std::unique_ptr<test::NginxServer> server;
    // CTest runs the cases of this file as separate processes at once: one file each.
    const std::string download = (std::filesystem::temp_directory_path() /
                                  ("proofshot-download-" + std::to_string(::getpid()) + ".bin"))
                                     .string();
};

TEST_F(NginxTest, JSONAndXMLFilesAreReadWithTheirServedTypes) {
    Outcome json;
    auto jsonOperation = run<JSONRequestOperation>("/api/order.json", json);
    ASSERT_FALSE(json.error) << json.error->localizedDescription();
    EXPECT_EQ(mimeTypeOf(*jsonOperation), "application/json");
    const auto tree = std::any_cast<JSONRequestOperation::JSON>(json.object);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(*tree, core::Value(core::Value::Map{
                         {"order", "4711"}, {"photos", core::Value::List{"a.jpg", "b.jpg"}}}));

    Outcome xml;
    auto xmlOperation = run<XMLParserRequestOperation>("/api/order.xml", xml);
    ASSERT_FALSE(xml.error) << xml.error->localizedDescription();
    EXPECT_EQ(mimeTypeOf(*xmlOperation), "text/xml");
    auto parser = std::any_cast<XMLParserRequestOperation::Parser>(xml.object);
    ASSERT_NE(parser, nullptr);
    auto delegate = std::make_shared<CountingDelegate>();
    parser->setDelegate(delegate);
    EXPECT_TRUE(parser->parse());
    EXPECT_EQ(delegate->elements, (std::vector<std::string>{"order", "photo", "photo"}));
}

TEST_F(NginxTest, PropertyListsInBothFormsGiveTheSameTree) {
    const core::Value expected(
        core::Value::Map{{"order", 4711}, {"photos", core::Value::List{"a.jpg", "b.jpg"}}});
    for (const auto& [path, format] :
         {std::pair{"/api/text.plist", PropertyListFormat::XML},
          std::pair{"/api/binary.plist", PropertyListFormat::Binary}}) {
        Outcome outcome;
        auto operation = run<PropertyListRequestOperation>(path, outcome);
        ASSERT_FALSE(outcome.error) << path << ": " << outcome.error->localizedDescription();
        EXPECT_EQ(mimeTypeOf(*operation), "application/x-plist");
        EXPECT_EQ(operation->propertyListFormat(), format) << path;
        const auto tree = std::any_cast<PropertyListRequestOperation::PropertyList>(outcome.object);
        ASSERT_NE(tree, nullptr) << path;
        EXPECT_EQ(*tree, expected) << path;
    }
}

TEST_F(NginxTest, PNGJPEGAndIconFilesDecodeAtTheirPixelSize) {
    struct Case {
        const char* path;
        const char* type;
        double width;
        double height;
    };
    for (const Case& item :
         {Case{"/img/thumb.png", "image/png", 24, 16}, Case{"/img/thumb.jpg", "image/jpeg", 32, 20},
          Case{"/img/favicon.ico", "image/x-icon", 16, 16}}) {
        Outcome outcome;
        auto operation = ImageRequestOperation::create(requestFor(server->url(item.path)));
        operation->setImageScale(1.0);
        runOperation(*operation, outcome);
        ASSERT_TRUE(outcome.done) << item.path;
        ASSERT_FALSE(outcome.error) << item.path << ": " << outcome.error->localizedDescription();
        EXPECT_EQ(mimeTypeOf(*operation), item.type);
        const auto image = std::any_cast<ImageRequestOperation::ImagePtr>(outcome.object);
        ASSERT_NE(image, nullptr) << item.path;
        EXPECT_EQ(image->size().width, item.width) << item.path;
        EXPECT_EQ(image->size().height, item.height) << item.path;
    }
}

TEST_F(NginxTest, AFileOfAnotherKindFailsWithTheContentTypeError) {
    Outcome jsonOnImage;
    run<JSONRequestOperation>("/img/thumb.png", jsonOnImage);
    ASSERT_TRUE(jsonOnImage.error);
    EXPECT_EQ(jsonOnImage.error->domain(), NetworkingErrorDomain);
    EXPECT_EQ(jsonOnImage.error->code(),
              static_cast<std::int64_t>(NetworkingErrorCode::CannotDecodeContentData));
    const std::string text = jsonOnImage.error->localizedDescription();
    EXPECT_EQ(text.rfind("Expected content type {(", 0), 0u) << text;
    EXPECT_NE(text.find("application/json"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with(")}, got image/png")) << text;

    Outcome imageOnJSON;
    run<ImageRequestOperation>("/api/order.json", imageOnJSON);
    Outcome plistOnXML;
    run<PropertyListRequestOperation>("/api/order.xml", plistOnXML);
    for (const auto& [outcome, served] :
         {std::pair{&imageOnJSON, "application/json"}, std::pair{&plistOnXML, "text/xml"}}) {
        ASSERT_TRUE(outcome->error) << served;
        EXPECT_TRUE(
            outcome->error->localizedDescription().ends_with(std::string(")}, got ") + served))
            << outcome->error->localizedDescription();
    }
}

TEST_F(NginxTest, APausedDownloadResumesOrRestartsAndEndsIdentical) {
    auto ranged = pauseAndResume("/slow/files/big.bin", download);
    ASSERT_EQ(ranged->error(), nullptr);
    EXPECT_EQ(statusOf(*ranged), 206);
    EXPECT_GT(ranged->offsetContentLength(), 0);
    EXPECT_EQ(ranged->totalContentLength(), static_cast<std::int64_t>(kBody.size()));
    EXPECT_TRUE(ranged->request()->valueForHTTPHeaderField("If-Range"));
    EXPECT_TRUE(fileContents(download) == kBody);

    auto restarted = pauseAndResume("/slow-norange/files/big.bin", download);
    ASSERT_EQ(restarted->error(), nullptr);
    EXPECT_EQ(statusOf(*restarted), 200);
    EXPECT_EQ(restarted->offsetContentLength(), 0);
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
