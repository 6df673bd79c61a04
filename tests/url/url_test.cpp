#include <gtest/gtest.h>

#include "platform/url/URL.h"

namespace {

using url::URL;

TEST(URL, ParsesComponentsAndDefaultsWhenPartsAreMissing) {
    auto parsed =
        URL::create("https://jo:p%40ss@Example.com:8443/a/b%20c/photo.tar.gz?x=1&y=2#top");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->scheme(), "https");
    EXPECT_EQ(parsed->host(), "Example.com");
    EXPECT_EQ(parsed->port(), 8443);
    EXPECT_EQ(parsed->path(), "/a/b c/photo.tar.gz");
    EXPECT_EQ(parsed->query(), "x=1&y=2");
    EXPECT_EQ(parsed->fragment(), "top");
    EXPECT_EQ(parsed->user(), "jo");
    EXPECT_EQ(parsed->password(), "p@ss");
    EXPECT_EQ(parsed->lastPathComponent(), "photo.tar.gz");
    EXPECT_EQ(parsed->pathExtension(), "gz");
    EXPECT_EQ(parsed->absoluteString(),
              "https://jo:p%40ss@Example.com:8443/a/b%20c/photo.tar.gz?x=1&y=2#top");

    auto bare = URL::create("http://example.com");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port(), std::nullopt);
    EXPECT_EQ(bare->effectivePort(), 80);
    EXPECT_EQ(bare->query(), std::nullopt);
    EXPECT_EQ(bare->user(), std::nullopt);
    EXPECT_EQ(bare->pathExtension(), "");
    EXPECT_EQ(URL::create("http://h/dir/")->lastPathComponent(), "dir");
    EXPECT_EQ(URL::create("http://h/.profile")->pathExtension(), "");
}

TEST(URL, RejectsTextThatIsNotAURL) {
    for (const char* text :
         {"http://example.com/trelmostockimages/a b.jpg", "", "no scheme", "relative/path",
          "http://h/x<y", "http://h/%zz", "http://h/%4", "http://h/\"q\"", "http://h/caf\xC3\xA9",
          "http://h:99999/", "http://h/{x}", "http://h/a|b"}) {
        EXPECT_FALSE(URL::create(text)) << text;
    }
}

// Escaped control characters decode to their bytes rather than emptying the part; an escaped
// NUL, which would cut a path short at the OS, makes the URL unreadable.
TEST(URL, DecodesEscapedControlCharactersButRefusesNUL) {
    auto stock = URL::create("http://h:8080/trelmostockimages/%1fe.jpg");
    ASSERT_TRUE(stock);
    EXPECT_EQ(stock->path(),
              "/trelmostockimages/\x1f"
              "e.jpg");
    EXPECT_EQ(URL::create("http://u%0a:p%09@h/")->user(), "u\n");
    EXPECT_EQ(URL::create("http://u%0a:p%09@h/")->password(), "p\t");
    EXPECT_EQ(URL::fileURL("/tmp/line\nbreak.jpg").path(), "/tmp/line\nbreak.jpg");
    for (const char* text : {"file:///etc/passwd%00.jpg", "http://u%00@h/", "http://u:p%00@h/"}) {
        EXPECT_FALSE(URL::create(text)) << text;
    }
}

// A path from the root is the common reference; what it must not lose or take over from the
// base, and the references that need the full resolution.
TEST(URL, ResolvesReferencesAgainstABaseKeepingItsAuthority) {
    auto base = URL::create("http://h:81/api/v1/orders?q=1#top");
    ASSERT_TRUE(base);
    EXPECT_EQ(URL::create("items", *base)->absoluteString(), "http://h:81/api/v1/items");
    EXPECT_EQ(URL::create("../x?y=2", *base)->absoluteString(), "http://h:81/api/x?y=2");
    EXPECT_EQ(URL::create("https://other/", *base)->absoluteString(), "https://other/");
    EXPECT_FALSE(URL::create("a b", *base));
    EXPECT_EQ(URL::create("/root?x=1#f", *base)->absoluteString(), "http://h:81/root?x=1#f");
    EXPECT_EQ(URL::create("/a/./b/../c", *base)->absoluteString(), "http://h:81/a/c");
    EXPECT_EQ(URL::create("//other:82/p", *base)->absoluteString(), "http://other:82/p");
    EXPECT_EQ(URL::create("/.well-known/x", *base)->absoluteString(), "http://h:81/.well-known/x");
    EXPECT_EQ(URL::create("/z", *URL::create("http://u:p@h/a"))->absoluteString(),
              "http://u:p@h/z");
    EXPECT_EQ(URL::create("/y", *URL::create("https://[::1]:8443/x"))->absoluteString(),
              "https://[::1]:8443/y");
    EXPECT_EQ(URL::create("/b", *URL::create("file:///tmp/a"))->absoluteString(), "file:///b");
    auto resolved = URL::create("/orders/7?x=1", *URL::create("https://shop.example/"));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->host(), "shop.example");
    EXPECT_EQ(resolved->path(), "/orders/7");
    EXPECT_EQ(resolved->query(), "x=1");
    EXPECT_FALSE(URL::create("/a b", *base));
}

TEST(URL, FileURLsEscapeThePathAndDecodeItBack) {
    URL file = URL::fileURL("/tmp/my photos/50%.jpg");
    EXPECT_TRUE(file.isFileURL());
    EXPECT_EQ(file.absoluteString(), "file:///tmp/my%20photos/50%25.jpg");
    EXPECT_EQ(file.path(), "/tmp/my photos/50%.jpg");
    EXPECT_FALSE(URL::create("http://h/")->isFileURL());
}

}  // namespace
