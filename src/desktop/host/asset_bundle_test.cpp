/*
 * Tests the serving of embedded files against a small fixture build that exists twice: compiled
 * into the table and as plain files under QX_SOURCE_DIR. Expected script hashes are computed here
 * from the plain files with OpenSSL, so the table's hashes, its compression and the policy text
 * are checked against an independent source. The environment variable must be set, and both copies
 * must come from the same build.
 */
#include "desktop/host/asset_bundle.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "desktop/host/embedded_assets.hpp"

namespace qx::desktop::host {
namespace {

// `rel` starts with "/", like the asset paths. A file that cannot be opened gives an empty string,
// so the problem shows up as a mismatch in the calling test.
std::string fixture_file(const std::string& rel) {
  std::ifstream in(
      std::string(std::getenv("QX_SOURCE_DIR")) + "/src/desktop/host/testdata/dist" + rel,
      std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string hash_of(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  // Base64 turns the 32 digest bytes into 44 characters and a terminating zero, which fits in 64.
  unsigned char b64[64] = {};
  EVP_EncodeBlock(b64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'";
}

class AssetBundleTest : public ::testing::Test {
 protected:
  AssetBundle bundle{fixture_web_assets()};
};

TEST_F(AssetBundleTest, PathFallbacks) {
  // A missing script is answered with the page, not with an error. The last two cases show that
  // escapes are decoded before the lookup: "%2D" is a dash, so the escaped spelling reaches the
  // same record.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},         // path + ".html"
      {"/docs", "/docs/index.html"},     // path + "/index.html"
      {"/docs/", "/docs/index.html"},    // one trailing "/" dropped
      {"/deep/link/42", "/index.html"},  // a deep link gets the page
      {"/assets/app-missing0.js", "/index.html"},
      {"/assets/app-Ab1_-x9Z.js/", "/assets/app-Ab1_-x9Z.js"},
      {"/assets/name%20with%20space-00000000.txt", "/assets/name with space-00000000.txt"},
      {"/assets/app%2DAb1_-x9Z.js", "/assets/app-Ab1_-x9Z.js"},
  };
  for (const auto& [request, want] : cases)
    EXPECT_EQ(resolve_asset_path(bundle, request), want) << request;
}

TEST_F(AssetBundleTest, ContentTypes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/", "text/html"},
      {"/assets/app-Ab1_-x9Z.js", "text/javascript"},
      {"/assets/pdf.worker-9f8e7d6c.mjs", "text/javascript"},
      {"/assets/style-c0ffee00.css", "text/css"},
      {"/assets/logo-1234abcd.svg", "image/svg+xml"},
  };
  for (const auto& [request, want] : cases) {
    auto served = serve_asset(bundle, request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->mime, want) << request;
    EXPECT_EQ(served->csp.has_value(), want == "text/html") << request;
  }
  // Asked directly because the fixture holds no such files: a request for one would be answered
  // with the page as text/html.
  EXPECT_EQ(mime_type("/a.png"), "image/png");
  EXPECT_EQ(mime_type("/a.webp"), "image/webp");
  EXPECT_EQ(mime_type("/a.woff2"), "font/woff2");
}

// A file named by its content hash is kept a year; the page, a fallback to it and any other
// name are never stored, so a new build is picked up at once.
TEST_F(AssetBundleTest, HashedAssetsAreCachedLongAndThePageNever) {
  const std::string_view year = "public, max-age=31536000, immutable";
  const std::vector<std::pair<std::string, std::string_view>> cases = {
      {"/assets/app-Ab1_-x9Z.js", year},
      {"/assets/style-c0ffee00.css", year},
      {"/", "no-store"},
      {"/assets/app-missing0.js", "no-store"},  // not in the bundle: the page answers
      {"/deep/link", "no-store"},
  };
  for (const auto& [request, want] : cases) {
    auto served = serve_asset(bundle, request);
    ASSERT_TRUE(served) << request;
    EXPECT_EQ(served->cache, want) << request;
  }
  // Of the several dashes in this name, the one right before the last eight characters of the stem
  // decides.
  EXPECT_EQ(cache_control("/assets/inter-latin-400-normal-C38fXH4l.woff2"), year);
  // Each name breaks one rule, in order: outside the folder, no hash, a hash of seven characters,
  // a subfolder, a "+" in the hash, and no extension.
  for (const char* other : {"/favicon.png", "/assets/logo.svg", "/assets/a-1234567.js",
                            "/assets/x/app-Ab1_-x9Z.js", "/assets/app-Ab1_+x9Z.js", "/assets/-"})
    EXPECT_EQ(cache_control(other), "no-store") << other;
}

TEST_F(AssetBundleTest, PolicyListsScriptHashesInOrder) {
  std::vector<std::string> want = {hash_of(fixture_file("/assets/app-Ab1_-x9Z.js")),
                                   hash_of(fixture_file("/assets/pdf.worker-9f8e7d6c.mjs"))};
  // The table keeps its script hashes in ascending order, which need not be the order of the files
  // named above.
  std::ranges::sort(want);
  auto served = serve_asset(bundle, "/deep/link");
  ASSERT_TRUE(served && served->csp);
  // The closing semicolon proves that no further hash follows these two on the index page.
  const std::string expected_script_src = "script-src 'self' " + want[0] + " " + want[1] + ";";
  EXPECT_NE(served->csp->find(expected_script_src), std::string::npos) << *served->csp;
  EXPECT_TRUE(served->csp->starts_with(
      "default-src 'self' ipc: http://ipc.localhost; img-src 'self' data: https://*."));
  EXPECT_TRUE(served->csp->ends_with(
      "; frame-src 'none'; object-src 'none'; base-uri 'self'; form-action 'self'"));
  // Eight characters of "'sha256-", 44 of Base64 and the closing quote make 53.
  EXPECT_EQ(want[0].size(), 53u);

  // A page with an inline script gets that script's hash after the bundle's.
  auto about = serve_asset(bundle, "/about.html");
  ASSERT_TRUE(about && about->csp);
  // The semicolon is cut off so that the page's own hash can follow. It covers the exact text
  // between the script tags, so even a changed space in the fixture page would break the match.
  EXPECT_NE(about->csp->find(expected_script_src.substr(0, expected_script_src.size() - 1) + " " +
                             hash_of("window.about = 1;") + ";"),
            std::string::npos)
      << *about->csp;
}

TEST_F(AssetBundleTest, EveryRecordDecompressesToItsFile) {
  std::size_t count = 0;
  // A failed ASSERT leaves just this lambda, and for_each goes on with the next record. Counting
  // first keeps the total right in that case.
  bundle.for_each([&](const AssetRecord& record) {
    ++count;
    auto data = brotli_decompress(record.data);
    ASSERT_TRUE(data) << record.path;
    EXPECT_EQ(*data, fixture_file(std::string(record.path))) << record.path;
    // Looking the record up again by its path shows that the hash slots lead to it.
    EXPECT_EQ(bundle.get(record.path), data);
  });
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(bundle.get("/nope"), std::nullopt);
}

TEST(Brotli, MalformedStreamGivesNothing) {
  const unsigned char junk[] = {0x1b, 0xff, 0x00, 0x12, 0x34};
  EXPECT_EQ(brotli_decompress(junk), std::nullopt);
  const unsigned char empty_stream[] = {0x3b};  // an empty Brotli stream
  // An empty string that is present, not an absent one: a stream of no bytes is a success and must
  // stay distinct from a failure.
  EXPECT_EQ(brotli_decompress(empty_stream), std::string());
}

}  // namespace
}  // namespace qx::desktop::host
