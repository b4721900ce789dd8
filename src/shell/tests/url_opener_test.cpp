/*
 * Runs openable_url over addresses it must accept and ones it must refuse. For each accepted one
 * it requires the exact returned string, which shows the scheme lowercased while host, path, query
 * and fragment keep their case.
 */
#include "url_opener.h"

#include <gtest/gtest.h>

namespace keelory_ai_desktop_lib {
namespace {

TEST(OpenableUrl, OnlyTheFourSchemesLeaveTheHost) {
  struct Case {
    const char* url;
    const char* expected;  // nullptr: refused
  };
  // Refused inputs include other schemes, an empty or missing host, the opaque
  // "https:example.com", a leading dash, and spaces, newlines or non-ASCII bytes inside the
  // address.
  const Case cases[] = {
      {"https://example.com/docs?q=1#top", "https://example.com/docs?q=1#top"},
      {"http://example.com", "http://example.com"},
      {"HTTPS://Example.com/", "https://Example.com/"},
      {"mailto:crew@example.com", "mailto:crew@example.com"},
      {"tel:+441234567", "tel:+441234567"},
      {"file:///etc/passwd", nullptr},
      {"smb://server/share", nullptr},
      {"javascript:alert(1)", nullptr},
      {"ftp://example.com/x", nullptr},
      {"keelory://localhost/index.html", nullptr},
      {"blob:keelory://localhost/1234", nullptr},
      {"data:text/html,hi", nullptr},
      {"https:", nullptr},
      {"https:///path-without-host", nullptr},
      {"https:example.com", nullptr},
      {"mailto:", nullptr},
      {"-https://example.com", nullptr},
      {"https://example.com/a b", nullptr},
      {"https://example.com/\n--option", nullptr},
      {"https://ex\xc3\xa4mple.com/", nullptr},
      {"", nullptr},
      {"example.com", nullptr},
  };
  for (const Case& c : cases) {
    const auto result = openable_url(c.url);
    if (c.expected == nullptr) {
      EXPECT_FALSE(result.has_value()) << c.url;
    } else {
      // ASSERT ends the test before the next line dereferences an empty optional.
      ASSERT_TRUE(result.has_value()) << c.url;
      EXPECT_EQ(*result, c.expected) << c.url;
    }
  }
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
