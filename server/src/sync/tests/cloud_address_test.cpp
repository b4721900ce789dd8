// The cloud addresses a desktop may be set up to contact.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/config.h"

namespace keelory::server {
namespace {

TEST(CloudAddress, HttpsAnywhereHttpOnlyOnThisMachineAndNeverCredentials) {
  struct Case {
    const char* url;
    const char* accepted;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://cloud.example/", "https://cloud.example"},
      {"https://cloud.example:8443/api//", "https://cloud.example:8443/api"},
      {"http://127.0.0.1:8100", "http://127.0.0.1:8100"},
      {"http://localhost:8100/", "http://localhost:8100"},
      {"http://[::1]:8100", "http://[::1]:8100"},
      {"http://cloud.example", nullptr},
      {"http://localhost.example.net", nullptr},
      {"https://user:secret@cloud.example", nullptr},
      {"ftp://cloud.example", nullptr},
      {"cloud.example", nullptr},
      {"https://", nullptr},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_EQ(checked_service_url(c.url, "KEELORY_CLOUD_API_URL"), c.accepted) << c.url;
    } else {
      EXPECT_THROW(checked_service_url(c.url, "KEELORY_CLOUD_API_URL"), std::invalid_argument)
          << c.url;
    }
  }
}

}  // namespace
}  // namespace keelory::server
