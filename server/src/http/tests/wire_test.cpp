// The request target and form parsing of the HTTP layer, byte by byte.
#include "http/wire.h"

#include <gtest/gtest.h>

#include "http/multipart.h"

using namespace keelory::server;

namespace {

// The test expects the path to be percent-decoded with '+' kept, and the query to read '+' as a
// space and "%26" as '&'. The first of a repeated name wins ("x y&z", not "second"), a name
// without '=' maps to "", and the invalid "%zz" stays as sent.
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

TEST(Multipart, SplitsPartsWithNamesFilenamesAndTypes) {
  // The test expects a quoted boundary to be unquoted and the media type to be matched in any
  // case. Multipart with no boundary parameter gives "", while a type that is not multipart gives
  // nullopt.
  EXPECT_EQ(multipart_boundary("multipart/form-data; boundary=\"a b\""), "a b");
  EXPECT_EQ(multipart_boundary("Multipart/Form-Data;boundary=xyz"), "xyz");
  EXPECT_EQ(multipart_boundary("multipart/form-data"), "");
  EXPECT_EQ(multipart_boundary("application/json"), std::nullopt);

  // The preamble and epilogue are skipped, and "--X not the boundary" is content because the
  // delimiter is "--XY". The CRLF before a delimiter belongs to it, so the first part's content
  // keeps only the CRLF before the blank line. The `filename*` parameter wins over the quoted
  // `filename` with its escaped quote.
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
  // The `filename*` value is percent-decoded into its UTF-8 bytes.
  EXPECT_EQ((*parts)[0].filename, "na\xC3\xAFve.pdf");
  EXPECT_EQ((*parts)[0].content_type, "application/pdf");
  EXPECT_EQ((*parts)[0].content, "%PDF\r\n--X not the boundary\r\n");
  EXPECT_EQ((*parts)[1].name, "system_tag");
  EXPECT_EQ((*parts)[1].content, "Engines");
}

TEST(Multipart, RefusesMalformedBodies) {
  // Each body is one way of framing parts wrongly, from a delimiter that is never closed to a part
  // head with no blank line before the next delimiter.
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
  // The third argument caps the number of parts: five parts are read under a cap of 5 and refused
  // under a cap of 4.
  EXPECT_TRUE(parse_multipart(many, "XY", 5));
  EXPECT_FALSE(parse_multipart(many, "XY", 4));
}

}  // namespace
