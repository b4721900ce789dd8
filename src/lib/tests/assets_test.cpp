/*
 * Tests the embedded asset pipeline against the fixture-ui folder that the build packs into
 * fixture_assets: request paths resolving to table keys, percent decoding, media types by
 * extension, a brotli round trip of every fixture file, script digests compared with openssl
 * output, and the asset server's HTML answers. The packed table and the folder at
 * KEELORY_FIXTURE_UI must hold the same files, since several tests walk one and look up the other.
 * The digest test shells out through popen, so it needs openssl and base64 on the PATH.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "asset-packer/packer.h"
#include "assets/asset_resolver.h"
#include "assets/asset_server.h"
#include "assets/brotli.h"
#include "assets/media_type.h"

namespace keelory_ai_desktop_lib {

const EmbeddedAssets& fixture_assets();  // packed from fixture-ui by the build

namespace {

namespace fs = std::filesystem;
// KEELORY_FIXTURE_UI must be defined by the build as a path string literal.
const fs::path kFixture = KEELORY_FIXTURE_UI;

// Reads in binary mode so the bytes compare exactly with decompressed entries; a missing file
// yields an empty string.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects the command's standard output in 256-byte fgets chunks, so long lines are still joined
// whole. It returns an empty string when popen fails.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every input must resolve to some entry, never null. Unknown routes, missing assets, traversal,
// an encoded NUL and broken escapes all fall back to /index.html, while decoded or extension-less
// paths that name a real file reach that file.
TEST(AssetResolver, EveryPathResolvesToATableEntry) {
  const auto table = fixture_assets().table;
  const std::pair<std::string, std::string> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/logo.svg", "/logo.svg"},
      {"/logo.svg/", "/logo.svg"},  // one trailing slash removed
      {"/assets/index-fixture.js", "/assets/index-fixture.js"},
      {"/assets%2Findex-fixture.js", "/assets/index-fixture.js"},  // decoded, still an entry
      {"/%6Cogo.svg", "/logo.svg"},
      {"/index", "/index.html"},  // ".html" appended
      {"/login", "/index.html"},
      {"/chat/3f2a9c", "/index.html"},
      {"/maintenance/history", "/index.html"},
      {"/maintenance/history/", "/index.html"},
      {"/assets/ChatWindow-outdated.js", "/index.html"},
      {"/../../etc/passwd", "/index.html"},
      {"/assets/..%2F..%2Fetc%2Fpasswd", "/index.html"},
      {"/logo.svg%00.png", "/index.html"},
      {"/%zz", "/index.html"},
      {"/%4", "/index.html"},
      {"//", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const AssetEntry* entry = resolve_asset(table, path);
    ASSERT_NE(entry, nullptr) << path;
    EXPECT_EQ(entry->key, key) << "request path: " << path;
  }
}

// A lone or non-hex escape fails the whole decode, which is why "/%zz" and "/%4" above land on
// index.html. Lowercase hex such as %2f decodes the same as uppercase.
TEST(AssetResolver, PercentDecoding) {
  EXPECT_EQ(percent_decode("/a%20b%2fc"), "/a b/c");
  EXPECT_EQ(percent_decode("/%E2%80%A6"), "/\xe2\x80\xa6");
  EXPECT_EQ(percent_decode("/%"), std::nullopt);
  EXPECT_EQ(percent_decode("/%g0"), std::nullopt);
}

// Only the last path segment counts. "/dir.v2/file" has a dot in its folder but none in its name,
// so it gets the octet-stream default.
TEST(MediaType, ByExtension) {
  const std::pair<std::string, std::string> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/a-1.js", "text/javascript"},
      {"/assets/a.css", "text/css"},
      {"/logo.svg", "image/svg+xml"},
      {"/Logo_Blue.png", "image/png"},
      {"/LICENSE", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(media_type_for(name), type) << name;
}

// The key is "/" plus the file's generic relative path. The closing size check proves the table
// holds no entry beyond the folder's files.
TEST(AssetTable, EntriesRoundTripThroughBrotli) {
  const auto& assets = fixture_assets();
  std::size_t files = 0;
  for (const auto& item : fs::recursive_directory_iterator(kFixture)) {
    if (!item.is_regular_file()) continue;
    ++files;
    const std::string key = "/" + fs::relative(item.path(), kFixture).generic_string();
    const AssetEntry* entry = find_asset(assets.table, key);
    ASSERT_NE(entry, nullptr) << key;
    const auto bytes = brotli_decompress(entry->compressed, entry->size);
    ASSERT_TRUE(bytes) << key;
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), read_text(item.path())) << key;
  }
  EXPECT_EQ(assets.table.size(), files);
}

TEST(AssetTable, CorruptEntryIsRefusedNotServed) {
  // An invalid stream with a claimed size of 100 must yield nullopt rather than partial bytes.
  const std::uint8_t garbage[] = {0x1b, 0xff, 0xff, 0x00, 0x12};
  EXPECT_EQ(brotli_decompress(garbage, 100), std::nullopt);
}

TEST(AssetTable, ScriptDigestsMatchOpensslSortedByKeyIgnoringCase) {
  const auto digests = fixture_assets().script_digests;
  std::vector<std::string> expected;
  // The order index then Vendor is case-insensitive ('i' before 'V'); a case-sensitive sort would
  // put Vendor first.
  for (const char* name : {"assets/index-fixture.js", "assets/Vendor-fixture.js"}) {
    const std::string b64 =
        run("openssl dgst -sha256 -binary '" + (kFixture / name).string() + "' | base64");
    expected.push_back("'sha256-" + b64 + "'");
  }
  ASSERT_EQ(digests.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(digests[i], expected[i]);
    // Each digest is 53 characters: two quotes, the seven of "sha256-", and 44 base64 characters
    // for the 32-byte SHA-256.
    EXPECT_EQ(digests[i].size(), 2 + 7 + 44u);
  }
}

TEST(AssetServer, HtmlAnswersCarryThePolicyWithDigests) {
  AssetServer server(fixture_assets(), "default-src 'self'; script-src 'self' 'unsafe-inline';");
  // "/login" resolves to index.html, so it gets an HTML answer with the policy. Both digests are
  // inserted before script-src's semicolon.
  const AssetResponse page = server.serve("/login");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.media_type, "text/html");
  ASSERT_TRUE(page.content_policy);
  const auto digests = fixture_assets().script_digests;
  EXPECT_EQ(*page.content_policy, "default-src 'self'; script-src 'self' 'unsafe-inline' " +
                                      std::string(digests[0]) + " " + std::string(digests[1]) +
                                      ";");
  EXPECT_EQ(std::string(page.body->begin(), page.body->end()), read_text(kFixture / "index.html"));

  const AssetResponse script = server.serve("/assets/index-fixture.js");
  EXPECT_EQ(script.media_type, "text/javascript");
  // Script answers carry no policy; only HTML gets one.
  EXPECT_FALSE(script.content_policy);
  EXPECT_EQ(server.serve("/assets/index-fixture.js").body, script.body) << "decompressed once";
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
