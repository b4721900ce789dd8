#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib {

// The address that the system's default handler may be given for `url`: only
// http, https, mailto and tel addresses of printable ASCII (as a page
// serialises them), with the scheme in lower case. None for anything else, so a
// file:, smb:, javascript: or custom-scheme address never leaves the host.
std::optional<std::string> openable_url(std::string_view url);

// The page script that hands qualifying link clicks to the opener: main button,
// no Meta or Alt, an anchor with an address, target "_blank" or Ctrl/Shift held,
// and one of the schemes above.
std::string_view link_interception_script();

// Name of the opener's host command that opens an address.
inline constexpr std::string_view kOpenUrlCommand = "plugin:opener|open_url";
// Name of the opener's host command that shows an item in the file manager.
inline constexpr std::string_view kRevealItemCommand = "plugin:opener|reveal_item_in_dir";

}  // namespace keelory_ai_desktop_lib
