/*
 * Tests the embedded web page's asset table. Every stored entry must decompress to the bytes of
 * the file the build embedded, and requests must map to keys, falling back to the start page. The
 * content type must follow what is actually served. Entries hold Brotli data, so a local helper
 * compresses test content with the encoder library, and a fixture builds a small table of its own
 * so the fall-back rules are checked whatever the built page holds.
 */
#include "app/asset_server.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <deque>
#include <filesystem>

#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The folder the build embedded: the built page, or the stand-in.
fs::path embedded_folder() {
  fs::path ui = fs::path(QUORVEL_SOURCE_DIR) / "ui";
  if (fs::exists(ui / "package.json")) return ui / "dist";
  return fs::path(QUORVEL_SOURCE_DIR) / "cmake" / "web-standin";
}

TEST(AssetServerTest, EveryEmbeddedFileDecodesToItsBytes) {
  auto table = embedded_web_ui();
  ASSERT_FALSE(table.brotli_by_key.empty());
  ASSERT_TRUE(table.brotli_by_key.count("/index.html"));
  for (const auto& [key, compressed] : table.brotli_by_key) {
    auto served = resolve_asset(table, key);
    ASSERT_TRUE(served.has_value()) << key;
    EXPECT_EQ(served->key, key);
    // Keys begin with "/", which is dropped here; an absolute right-hand side would make
    // fs::path's operator/ discard the folder.
    EXPECT_EQ(served->bytes, testing::read_file(embedded_folder() / key.substr(1))) << key;
  }
}

TEST(AssetServerTest, TheBuiltPageHasThePinnedNames) {
  auto table = embedded_web_ui();
  EXPECT_EQ(table.brotli_by_key.size(), 4u);
  struct Case {
    const char* request;
    const char* key;
    const char* type;
  } cases[] = {
      {"/index.html", "/index.html", "text/html"},
      {"/ADBLogo.png", "/ADBLogo.png", "image/png"},
      {"/assets/index-CZvCnW4f.css", "/assets/index-CZvCnW4f.css", "text/css"},
      {"/assets/index-CWRFb8jn.js", "/assets/index-CWRFb8jn.js", "text/javascript"},
      {"/", "/index.html", "text/html"},
      {"/home", "/index.html", "text/html"},
      {"/assets/index-old.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = resolve_asset(table, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  auto index = resolve_asset(table, "/");
  ASSERT_TRUE(index.has_value());
  EXPECT_NE(index->bytes.find("/assets/index-CWRFb8jn.js"), std::string::npos);
  EXPECT_NE(index->bytes.find("/assets/index-CZvCnW4f.css"), std::string::npos);
}

std::string brotli_compress(const std::string& content) {
  // The buffer is the encoder's worst-case size for the input plus some spare. `size` goes in as
  // that capacity and comes back as the bytes written, and the string is cut to it.
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                                    reinterpret_cast<const uint8_t*>(content.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

TEST(BrotliTest, RoundTripAndDamagedStreams) {
  // Chinese text, a long run that compresses well, and a NUL and high bytes, so bytes outside
  // plain text must round-trip too.
  std::string text = "设备 " + std::string(100000, 'a') + std::string("\0\x01\xff", 3);
  std::string packed = brotli_compress(text);
  EXPECT_EQ(brotli_decode(packed), text);
  EXPECT_EQ(brotli_decode(brotli_compress("")), "");
  // Half a stream and a stream with one byte appended both decode to nothing, not to a partial or
  // trimmed result.
  EXPECT_EQ(brotli_decode(packed.substr(0, packed.size() / 2)), std::nullopt) << "a cut stream is no stream";
  EXPECT_EQ(brotli_decode(packed + "x"), std::nullopt) << "bytes after the end are not ignored";
}

// A small table of our own, so the fallbacks are seen whatever the page holds.
class ResolveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    add("/index.html", "<!doctype html><p>start</p>");
    add("/docs.html", "<p>docs</p>");
    add("/guide/index.html", "<p>guide</p>");
    add("/assets/app.js", "console.log(1)");
    add("/assets/app.css", "p{}");
    add("/data.json", "{}");
    // A PNG signature followed by more bytes; /picture.dat holds the signature alone and /fake.png
    // the name alone, to show which of the two decides the type.
    add("/logo.png", std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    add("/picture.dat", std::string("\x89PNG\r\n\x1a\n", 8));
    add("/font.xyz", "x");
    add("/fake.png", "not a picture");
    add("/module.mjs", "export {}");
    add("/LICENSE", "text");
    add("/icon.svg", "<svg/>");
    add("/报告 1.txt", "cn");
  }
  void add(const std::string& key, const std::string& content) {
    // A deque, unlike a vector, never moves the strings already stored when another is pushed at
    // the back.
    stored_.push_back(brotli_compress(content));
    table_.brotli_by_key.emplace(key, stored_.back());
  }
  std::deque<std::string> stored_;
  EmbeddedAssetTable table_;
};

TEST_F(ResolveTest, PathsFindTheirAsset) {
  struct Case {
    const char* request;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/home", "/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/docs", "/docs.html"},
      {"/docs/", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/app.js?v=1", "/assets/app.js"},
      {"/%E6%8A%A5%E5%91%8A%201.txt", "/报告 1.txt"},
      {"/%ZZ", "/index.html"},
  };
  // A path without an extension finds name.html, or name/index.html for a folder, and a trailing
  // slash or query is dropped. Percent escapes are decoded before the lookup, while a malformed
  // one falls back to the start page.
  for (const auto& c : cases) {
    auto served = resolve_asset(table_, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->key, c.key) << c.request;
  }
}

TEST_F(ResolveTest, ContentTypeIsThatOfWhatIsServed) {
  struct Case {
    const char* request;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      // The start page stands in for an unknown path: it is HTML, whatever
      // the requested name suggests.
      {"/home", "text/html"},
      {"/missing.js", "text/html"},
      {"/missing.png", "text/html"},
      {"/assets/app.js", "text/javascript"},
      {"/assets/app.css", "text/css"},
      {"/data.json", "application/json"},
      {"/icon.svg", "image/svg+xml"},
      {"/logo.png", "image/png"},
      {"/picture.dat", "image/png"},
      {"/LICENSE", "application/octet-stream"},
      {"/font.xyz", "text/html"},
      // Only the bytes make a picture; other names outside the list are HTML.
      {"/fake.png", "text/html"},
      {"/module.mjs", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = resolve_asset(table_, c.request);
    ASSERT_TRUE(served.has_value()) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
}

TEST(ResolveWithoutStartPageTest, AnUnknownPathFindsNothing) {
  EmbeddedAssetTable table;
  std::string js = brotli_compress("1");
  table.brotli_by_key.emplace("/a.js", js);
  // With no /index.html in the table there is nothing to fall back to, so an unknown path yields
  // no asset.
  EXPECT_FALSE(resolve_asset(table, "/b.js").has_value());
  EXPECT_TRUE(resolve_asset(table, "/a.js").has_value());
}

}  // namespace
}  // namespace quorvel
