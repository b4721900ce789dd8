/*
 * Builds the Content-Security-Policy text for the UI from a fixed set of directives plus sources
 * known at build time, and adds script digests to its script-src directive for HTML answers.
 * directives assembles the source lists, add_source keeps them free of empty and repeated entries,
 * and render joins them into "name source …;" groups. The build-time sources, and the two policies
 * made from them with and without the local API, are each computed once on first use and then
 * kept.
 */
#include "content_policy.h"

#include <algorithm>
#include <vector>

#include "build_settings.h"

namespace keelory_ai_desktop_lib {

namespace {

// One directive: its name and its sources, in the order they are rendered.
struct Directive {
  std::string_view name;
  std::vector<std::string> sources;
};

// Empty sources come from settings that are not set and are skipped; a repeat of a source already
// listed is dropped, so its first position stays.
void add_source(std::vector<std::string>& sources, const std::string& source) {
  if (source.empty()) return;
  if (std::find(sources.begin(), sources.end(), source) != sources.end()) return;
  sources.push_back(source);
}

std::vector<Directive> directives(const PolicySources& s) {
  std::vector<std::string> connect{"'self'",
                                   "ipc:",
                                   s.ipc_http,
                                   s.ipc_https,
                                   "http://localhost:1420",
                                   "ws://localhost:1420",
                                   "http://127.0.0.1:1420",
                                   "ws://127.0.0.1:1420",
                                   "http://127.0.0.1:8000",
                                   "http://localhost:8000"};
  // Build-time origins go through add_source, so one that is unset or already present adds
  // nothing.
  add_source(connect, s.cloud_api_origin);
  add_source(connect, s.identity_endpoint);
  add_source(connect, s.identity_override);
  add_source(connect, s.cloud_wildcard);
  // Without the local API both port-8000 origins are taken out again, so the pages cannot connect
  // to that port.
  if (!s.local_api) {
    std::erase_if(connect, [](const std::string& source) {
      return source == "http://127.0.0.1:8000" || source == "http://localhost:8000";
    });
  }

  // data: is appended after the optional font host, so it always comes last in the list.
  std::vector<std::string> fonts{"'self'"};
  add_source(fonts, s.font_file_host);
  fonts.emplace_back("data:");
  std::vector<std::string> styles{"'self'", "'unsafe-inline'"};
  add_source(styles, s.font_stylesheet_host);

  return {
      {"default-src", {"'self'"}},
      {"base-uri", {"'self'"}},
      {"object-src", {"'none'"}},
      {"frame-ancestors", {"'none'"}},
      {"form-action", {"'self'"}},
      {"img-src", {"'self'", "asset:", "data:", "blob:"}},
      {"font-src", std::move(fonts)},
      {"style-src", std::move(styles)},
      {"script-src", {"'self'", "'unsafe-inline'"}},
      {"connect-src", std::move(connect)},
      {"media-src", {"'self'", "blob:", "data:"}},
  };
}

// Example: {{"a", {"x"}}, {"b", {"y", "z"}}} renders as "a x; b y z;", with a space between groups
// and a semicolon closing each one.
std::string render(const std::vector<Directive>& list) {
  std::string text;
  for (const Directive& directive : list) {
    if (!text.empty()) text += ' ';
    text += directive.name;
    for (const std::string& source : directive.sources) text += ' ' + source;
    text += ';';
  }
  return text;
}

}  // namespace

std::string build_content_policy(const PolicySources& sources) {
  return render(directives(sources));
}

std::string html_content_policy(std::string_view policy,
                                std::span<const std::string_view> script_digests,
                                std::span<const std::string_view> inline_script_digests) {
  // Every digest gets a leading space, so extra can be inserted straight after the last source of
  // the directive.
  std::string extra;
  for (const auto& digest : script_digests) (extra += ' ') += digest;
  for (const auto& digest : inline_script_digests) (extra += ' ') += digest;

  std::string text(policy);
  constexpr std::string_view kScriptSrc = "script-src ";
  std::size_t start = text.find(kScriptSrc);
  // Only a directive name at the start or after "; " counts.
  while (start != std::string::npos && start != 0 && text.compare(start - 2, 2, "; ") != 0) {
    start = text.find(kScriptSrc, start + 1);
  }
  // A policy without a script-src directive is returned unchanged.
  if (start == std::string::npos) return text;
  const std::size_t end = text.find(';', start);
  // The digests go in before the directive's ";", or at the very end when script-src is last and
  // has none. For example, "script-src 'self';" becomes "script-src 'self' <digests>;".
  text.insert(end == std::string::npos ? text.size() : end, extra);
  return text;
}

std::string url_origin(std::string_view url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const auto authority_start = scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", authority_start);
  // With none of "/?#" after the authority, find_first_of returns npos and substr keeps the whole
  // URL.
  const std::string_view origin = url.substr(0, authority_end);
  if (origin.size() == authority_start) return {};
  return std::string(origin);
}

std::string identity_endpoint_for_pool(std::string_view user_pool_id) {
  const auto underscore = user_pool_id.find('_');
  if (underscore == std::string_view::npos || underscore == 0) return {};
  return "https://cognito-idp." + std::string(user_pool_id.substr(0, underscore)) +
         ".amazonaws.com";
}

const PolicySources& build_time_policy_sources() {
  // A function-local static is initialised once, even when threads race, so the build settings are
  // read a single time.
  static const PolicySources sources = [] {
    PolicySources s;
    s.cloud_api_origin = url_origin(build_settings::kCloudApiUrl);
    s.identity_endpoint = identity_endpoint_for_pool(build_settings::kCognitoUserPoolId);
    s.identity_override = url_origin(build_settings::kCognitoUserPoolEndpoint);
    s.font_stylesheet_host = std::string(build_settings::kFontStylesheetHost);
    s.font_file_host = std::string(build_settings::kFontFileHost);
    return s;
  }();
  return sources;
}

const std::string& build_time_content_policy() {
  static const std::string policy = build_content_policy(build_time_policy_sources());
  return policy;
}

const std::string& build_time_content_policy_without_local_api() {
  static const std::string policy = [] {
    // A copy of the build-time sources is changed, so the shared one keeps its local_api value.
    PolicySources sources = build_time_policy_sources();
    sources.local_api = false;
    return build_content_policy(sources);
  }();
  return policy;
}

}  // namespace keelory_ai_desktop_lib
