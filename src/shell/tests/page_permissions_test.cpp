#include "page_permissions.h"

#include <gtest/gtest.h>

namespace keelory_shell {
namespace {

TEST(PagePermissions, NotificationsOnlyForTheApplicationsOwnOrigin) {
  constexpr std::string_view kOrigin = "keelory://localhost";
  struct Case {
    PagePermission kind;
    const char* page;
    bool granted;
  };
  // Only notifications on the exact origin pass: path, query, fragment or no trailing slash leave
  // the origin unchanged, while another scheme, a port, a host suffix or userinfo changes it.
  const Case cases[] = {
      {PagePermission::notifications, "keelory://localhost/maintenance/checklist", true},
      {PagePermission::notifications, "keelory://localhost/?from=start#top", true},
      {PagePermission::notifications, "keelory://localhost", true},
      // Other origins, look-alikes and documents without our origin.
      {PagePermission::notifications, "https://evil.example/", false},
      {PagePermission::notifications, "http://localhost/", false},
      {PagePermission::notifications, "keelory://localhost.evil.example/", false},
      {PagePermission::notifications, "keelory://localhost:8000/", false},
      {PagePermission::notifications, "keelory://localhost@evil.example/", false},
      {PagePermission::notifications, "file:///home/skipper/page.html", false},
      {PagePermission::notifications, "blob:keelory://localhost/4f1c", false},
      {PagePermission::notifications, "data:text/html,<script>Notification</script>", false},
      {PagePermission::notifications, "about:blank", false},
      {PagePermission::notifications, "", false},
      // Anything else, even for our own pages.
      {PagePermission::other, "keelory://localhost/", false},
      {PagePermission::other, "https://evil.example/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grants_permission(c.kind, c.page, kOrigin), c.granted) << c.page;
  }
  // The empty-origin guard in grants_permission refuses here before any comparison, whatever the
  // page.
  EXPECT_FALSE(grants_permission(PagePermission::notifications, "keelory://localhost/", ""));
}

}  // namespace
}  // namespace keelory_shell
