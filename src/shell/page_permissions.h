#pragma once

#include <string_view>

namespace keelory_shell {

// What a page asks the host for through the webview (beside host commands,
// which the CommandGate decides).
enum class PagePermission {
  notifications,  // the web Notification API
  other,          // camera, microphone, location, storage access, pointer lock...
};

// Whether the host grants a page's request: only notifications, and only to
// a page of the application's own origin (`app_origin`, "scheme://host").
// A page elsewhere, a blob:, data: or file: document and every other kind of
// request are refused.
bool grants_permission(PagePermission kind, std::string_view page_url, std::string_view app_origin);

}  // namespace keelory_shell
