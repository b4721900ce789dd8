/*
 * Builds the "opener" plugin. Its two command handlers take a string map of arguments, check the
 * value again through the URL or path policy, and pass what passes to the desktop helpers. Each
 * handler returns an empty success or a failure with a message. The plugin grants both commands
 * through one permission set and, when asked, adds a link-interception page script.
 */
#include "opener_plugin.h"

#include "desktop.h"
#include "open_policy.h"
#include "url_opener.h"
#include "utf8.h"

namespace keelory_shell {

namespace kl = keelory_ai_desktop_lib;

namespace {

using Args = std::map<std::string, std::string>;
using Outcome = kl::Result<std::string>;

Outcome open_url(App&, const Args& args) {
  const auto url = args.find("url");
  if (url == args.end()) return Outcome::failure("open_url needs a url");
  // The page's own check is not trusted: the address is checked again here.
  const std::optional<std::string> address = kl::openable_url(url->second);
  if (!address) return Outcome::failure("this address is not opened outside the application");
  const auto opened = desktop::open_with_default_handler(*address);
  // The desktop helper's own error text goes back to the page unchanged.
  if (!opened.ok()) return Outcome::failure(opened.error());
  return Outcome::success("");
}

Outcome reveal_item(App&, const Args& args) {
  const auto path = args.find("path");
  if (path == args.end()) return Outcome::failure("reveal_item_in_dir needs a path");
  const auto folders = desktop::document_folders();
  const std::optional<std::filesystem::path> item =
      kl::openable_path(kl::utf8::path_from_text(path->second), folders);
  if (!item) {
    return Outcome::failure("only downloads and documents the application saved are shown");
  }
  const auto shown = desktop::reveal_in_file_manager(*item);
  if (!shown.ok()) return Outcome::failure(shown.error());
  return Outcome::success("");
}

}  // namespace

Plugin opener_plugin(bool link_interception) {
  const std::string open(kl::kOpenUrlCommand);
  const std::string reveal(kl::kRevealItemCommand);
  return Plugin{
      .name = "opener",
      .commands = {{open, &open_url}, {reveal, &reveal_item}},
      .permission_sets = {{"opener:default", {open, reveal}}},
      .page_script = link_interception ? std::string(kl::link_interception_script()) : "",
  };
}

}  // namespace keelory_shell
