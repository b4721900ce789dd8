/*
 * Decides which addresses a page may hand to the system's default opener, and supplies the page
 * script that sends qualifying link clicks to it. openable_url rejects empty or overlong input and
 * any blank, control or non-ASCII byte. It then requires a scheme that starts with a letter,
 * lower-cases it, and accepts only the four listed schemes, with a host for http and https. The
 * script keeps its own copy of the scheme list and of the opener command name and does not read
 * kOpenableSchemes.
 */
#include "url_opener.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace keelory_ai_desktop_lib {

namespace {

constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

// These are the characters a URI scheme may hold after its first letter; openable_url checks the
// first-letter rule separately.
bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> openable_url(std::string_view url) {
  // A serialised address holds no blank, control or non-ASCII byte; one that
  // does was not made by the page's URL parser and is not handed on.
  if (url.empty() || url.size() > 32 * 1024) return std::nullopt;
  // Bytes are compared as plain char; where char is signed, bytes 0x80 and up are negative and
  // fail c > ' ', so non-ASCII is refused either way.
  if (!std::all_of(url.begin(), url.end(), [](char c) { return c > ' ' && c < 0x7f; })) {
    return std::nullopt;
  }
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 ||
      std::isalpha(static_cast<unsigned char>(url[0])) == 0 ||
      !std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(colon), is_scheme_char)) {
    return std::nullopt;
  }
  const std::string scheme = lower(url.substr(0, colon));
  if (std::find(kOpenableSchemes.begin(), kOpenableSchemes.end(), scheme) ==
      kOpenableSchemes.end()) {
    return std::nullopt;
  }
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    // A web address needs a host: "https://" and at least one character of it.
    if (!rest.starts_with("//") || rest.size() < 3 || rest[2] == '/' || rest[2] == '?' ||
        rest[2] == '#') {
      return std::nullopt;
    }
  } else if (rest.empty()) {
    return std::nullopt;
  }
  return scheme + ":" + std::string(rest);
}

std::string_view link_interception_script() {
  // Only clicks whose anchor has target _blank, or that have Ctrl or Shift held, are taken over;
  // the others are left to the page. A relative href is resolved against the page's address, and
  // preventDefault stops the webview's own handling of the click.
  static constexpr std::string_view kScript = R"JS((() => {
  const schemes = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const anchor = event.composedPath().find((node) => node instanceof HTMLAnchorElement);
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    let address;
    try {
      address = new URL(anchor.href, window.location.href);
    } catch (_) {
      return;
    }
    if (!schemes.includes(address.protocol)) return;
    event.preventDefault();
    window.__KEELORY__.invoke("plugin:opener|open_url", { url: address.href });
  });
})();
)JS";
  return kScript;
}

}  // namespace keelory_ai_desktop_lib
