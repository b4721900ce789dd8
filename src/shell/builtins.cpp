#include "app.h"

namespace keelory_shell {

namespace kl = keelory_ai_desktop_lib;

// The shell's own command groups, each with its default set. The groups this
// shell offers no command for still exist, so granting them is valid and empty.
std::vector<PermissionSet> builtin_permission_sets() {
  return {
      {"core:app:default", {"plugin:app|name", "plugin:app|version", "plugin:app|identifier"}},
      {"core:path:default", {}},
      {"core:event:default", {}},
      {"core:window:default", {}},
      {"core:webview:default", {}},
      {"core:image:default", {}},
      {"core:resources:default", {}},
      {"core:menu:default", {}},
      {"core:tray:default", {}},
  };
}

std::vector<Command> builtin_commands() {
  using Args = std::map<std::string, std::string>;
  const auto text = [](std::string value) { return kl::Result<std::string>::success(value); };
  return {
      {"plugin:app|name",
       [text](App& app, const Args&) { return text(app.identity().product_name); }},
      {"plugin:app|version",
       [text](App& app, const Args&) { return text(app.identity().version); }},
      {"plugin:app|identifier",
       [text](App& app, const Args&) { return text(app.identity().identifier); }},
  };
}

}  // namespace keelory_shell
