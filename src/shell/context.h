#pragma once

#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "commands.h"
#include "window.h"

namespace keelory_shell {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // reverse-domain name; also names the webview's profile folder
  std::string authors;
  std::string description;
};

// Everything fixed when the application is built.
struct Context {
  Identity identity;
  std::vector<WindowDescription> windows;
  std::string content_policy;  // sent with every HTML answer of the embedded UI
  // The policy once the UI is kept from the local API server.
  std::string content_policy_without_local_api;
  std::vector<Capability> capabilities;
  keelory_ai_desktop_lib::EmbeddedAssets assets;
};

}  // namespace keelory_shell
