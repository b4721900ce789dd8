#include "command_gate.h"

#include "assets/content_policy.h"

namespace keelory_shell {

CommandGate::CommandGate(std::string app_origin, const std::vector<PermissionSet>& sets,
                         const std::vector<Capability>& capabilities)
    : app_origin_(std::move(app_origin)) {
  std::map<std::string, const PermissionSet*, std::less<>> by_id;
  for (const PermissionSet& set : sets) by_id.emplace(set.identifier, &set);
  for (const Capability& capability : capabilities) {
    for (const std::string& window : capability.windows) {
      std::set<std::string>& commands = allowed_[window];
      for (const std::string& permission : capability.permissions) {
        const auto found = by_id.find(permission);
        if (found == by_id.end()) continue;  // a set nobody defines grants nothing
        commands.insert(found->second->commands.begin(), found->second->commands.end());
      }
    }
  }
}

std::string CommandGate::refusal(std::string_view page_url, std::string_view window_label,
                                 std::string_view command) const {
  // Only pages of our own origin: a page the window navigated to elsewhere, a
  // blob: or data: document, a file: page or a look-alike host gets nothing.
  if (keelory_ai_desktop_lib::url_origin(page_url) != app_origin_) {
    return "command " + std::string(command) + " refused: page is not of the application's origin";
  }
  const auto window = allowed_.find(window_label);
  if (window == allowed_.end() || !window->second.contains(std::string(command))) {
    return "command " + std::string(command) + " not allowed in window " +
           std::string(window_label);
  }
  return {};
}

}  // namespace keelory_shell
