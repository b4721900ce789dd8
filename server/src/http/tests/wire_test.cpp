// The request framing and form parsing of the HTTP layer, byte by byte.
#include "http/wire.h"

#include <gtest/gtest.h>

#include "http/multipart.h"

using namespace keelory::server;

namespace {

TEST(WireHead, ParsesOnlyWhenCompleteAndWithinLimits) {
  const wire::HeadLimits limits{64, 256, 3};
  using Kind = wire::HeadResult::Kind;
  struct Case {
    const char* name;
    std::string bytes;
    Kind kind;
    int status;
  };
  const std::vector<Case> cases = {
      {"complete", "\r\nGET /a HTTP/1.1\r\nHost: x\r\nX-B:  two words \r\n\r\nrest", Kind::complete,
       0},
      {"bare line feeds", "GET /a HTTP/1.0\nHost: x\n\n", Kind::complete, 0},
      {"head not ended yet", "GET /a HTTP/1.1\r\nHost: x\r\n", Kind::incomplete, 0},
      {"request line not ended yet", "GET /a", Kind::incomplete, 0},
      {"too many fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", Kind::refused,
       431},
      {"head too long, unfinished", "GET / HTTP/1.1\r\nA: " + std::string(300, 'a'), Kind::refused,
       431},
      {"target too long", "GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", Kind::refused,
       414},
      {"target too long, unfinished", "GET /" + std::string(200, 'a'), Kind::refused, 414},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\n", Kind::refused, 505},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", Kind::refused, 400},
      {"control character in value", std::string("GET / HTTP/1.1\r\nA: x\0y\r\n\r\n", 27),
       Kind::refused, 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", Kind::refused, 400},
  };
  for (const auto& c : cases) {
    const auto result = wire::parse_head(c.bytes, limits);
    EXPECT_EQ(result.kind, c.kind) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
  }
  const auto complete = wire::parse_head(cases[0].bytes, limits);
  EXPECT_EQ(complete.head.method, "GET");
  EXPECT_EQ(complete.head.header("x-b"), "two words");
  EXPECT_EQ(cases[0].bytes.substr(complete.consumed), "rest");
}

TEST(WireTarget, DecodesPathAndQuery) {
  std::string path;
  std::map<std::string, std::string> query;
  wire::split_target("/documents/a%20b+c/view?new_date=2024-01-02&q=x+y%26z&q=second&flag&bad=%zz",
                     path, query);
  EXPECT_EQ(path, "/documents/a b+c/view");
  EXPECT_EQ(query.at("new_date"), "2024-01-02");
  EXPECT_EQ(query.at("q"), "x y&z");
  EXPECT_EQ(query.at("flag"), "");
  EXPECT_EQ(query.at("bad"), "%zz");
}

TEST(WireChunked, DecodesAcrossArbitrarySplitsAndBoundsTheBody) {
  const std::string encoded = "4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: t\r\n\r\nNEXT";
  for (std::size_t split = 0; split <= encoded.size(); ++split) {
    wire::ChunkedDecoder decoder(100);
    std::string input = encoded.substr(0, split);
    std::string body;
    auto state = decoder.feed(input, body);
    input += encoded.substr(split);
    if (state != wire::ChunkedDecoder::State::done) {
      ASSERT_EQ(state, wire::ChunkedDecoder::State::more) << split;
      state = decoder.feed(input, body);
    }
    ASSERT_EQ(state, wire::ChunkedDecoder::State::done) << split;
    EXPECT_EQ(body, "Wikipedia");
    EXPECT_EQ(input, "NEXT") << split;
  }
  const auto feed_all = [](std::string input, std::size_t limit) {
    wire::ChunkedDecoder decoder(limit);
    std::string body;
    return decoder.feed(input, body);
  };
  EXPECT_EQ(feed_all("5\r\nabcde\r\n0\r\n\r\n", 4), wire::ChunkedDecoder::State::too_large);
  EXPECT_EQ(feed_all("fffffffffffffffff\r\n", 1000), wire::ChunkedDecoder::State::malformed);
  EXPECT_EQ(feed_all("zz\r\n", 1000), wire::ChunkedDecoder::State::malformed);
  EXPECT_EQ(feed_all("3\r\nabcX\r\n", 1000), wire::ChunkedDecoder::State::malformed);
}

TEST(Multipart, SplitsPartsWithNamesFilenamesAndTypes) {
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=\"a b\""), "a b");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data;boundary=xyz"), "xyz");
  EXPECT_EQ(multipart_boundary("multipart/form-data"), "");
  EXPECT_EQ(multipart_boundary("application/json"), std::nullopt);

  const std::string body =
      "preamble\r\n--XY\r\n"
      "Content-Disposition: form-data; name=\"file\"; filename=\"m\\\"x.pdf\"; "
      "filename*=UTF-8''na%C3%AFve.pdf\r\n"
      "Content-Type: application/pdf\r\n\r\n"
      "%PDF\r\n--X not the boundary\r\n"
      "\r\n--XY\r\n"
      "Content-Disposition: form-data; name=system_tag\r\n\r\n"
      "Engines\r\n--XY--\r\nepilogue";
  const auto parts = parse_multipart(body, "XY");
  ASSERT_TRUE(parts);
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].name, "file");
  EXPECT_EQ((*parts)[0].filename, "na\xC3\xAFve.pdf");
  EXPECT_EQ((*parts)[0].content_type, "application/pdf");
  EXPECT_EQ((*parts)[0].content, "%PDF\r\n--X not the boundary\r\n");
  EXPECT_EQ((*parts)[1].name, "system_tag");
  EXPECT_EQ((*parts)[1].content, "Engines");
}

TEST(Multipart, RefusesMalformedBodies) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no boundary in the body", "just text"},
      {"never closed", "--XY\r\nContent-Disposition: form-data; name=a\r\n\r\nvalue"},
      {"header without colon", "--XY\r\nbroken\r\n\r\nv\r\n--XY--"},
      {"not form-data", "--XY\r\nContent-Disposition: attachment; name=a\r\n\r\nv\r\n--XY--"},
      {"garbage after delimiter", "--XYjunk\r\n\r\nv\r\n--XY--"},
      {"head runs into the next delimiter", "--XY\r\nA: b\r\n\r\n--XY--"},
      {"no head, the blank line is the next delimiter's", "--XY\r\n\r\n--XY\r\nrest"},
  };
  for (const auto& [name, body] : cases) {
    EXPECT_FALSE(parse_multipart(body, "XY")) << name;
  }
  std::string many;
  for (int i = 0; i < 5; ++i) many += "--XY\r\nContent-Disposition: form-data; name=a\r\n\r\nv\r\n";
  many += "--XY--";
  EXPECT_TRUE(parse_multipart(many, "XY", 5));
  EXPECT_FALSE(parse_multipart(many, "XY", 4));
}

}  // namespace
