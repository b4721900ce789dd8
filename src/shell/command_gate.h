#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"

namespace keelory_shell {

// Decides whether a page may run a host command. A call is allowed only when
// it comes from a page of the application's own origin, in a window that was
// granted a permission set holding the command. Everything else is refused,
// including commands nobody registered.
class CommandGate {
 public:
  CommandGate(std::string app_origin, const std::vector<PermissionSet>& sets,
              const std::vector<Capability>& capabilities);

  // Empty when allowed; otherwise why the call was refused.
  std::string refusal(std::string_view page_url, std::string_view window_label,
                      std::string_view command) const;

 private:
  std::string app_origin_;
  // window label -> commands its granted sets hold
  std::map<std::string, std::set<std::string>, std::less<>> allowed_;
};

}  // namespace keelory_shell
