#include "page_permissions.h"

#include "assets/content_policy.h"

namespace keelory_shell {

bool grants_permission(PagePermission kind, std::string_view page_url,
                       std::string_view app_origin) {
  // The application's reminders are its only use of a permission.
  if (kind != PagePermission::notifications) return false;
  return !app_origin.empty() && keelory_ai_desktop_lib::url_origin(page_url) == app_origin;
}

}  // namespace keelory_shell
