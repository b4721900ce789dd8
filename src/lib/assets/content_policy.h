#pragma once

#include <span>
#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib {

// The outside origins the UI may reach, fixed by the build-time settings.
// An empty value leaves its source out.
struct PolicySources {
  std::string cloud_api_origin;   // https origin of the cloud API
  std::string identity_endpoint;  // identity provider of the user pool's region
  std::string identity_override;  // the configured user-pool endpoint's origin
  std::string cloud_wildcard = "https://*.amazonaws.com";
  std::string font_stylesheet_host;  // e.g. https://fonts.googleapis.com
  std::string font_file_host;        // e.g. https://fonts.gstatic.com
  std::string ipc_http = "http://ipc.localhost";
  std::string ipc_https = "https://ipc.localhost";
  // Whether the page may reach the local API server (http://localhost:8000 and
  // http://127.0.0.1:8000). Off once the host has found another program in the
  // server's place: the UI then meets a connection error instead of it.
  bool local_api = true;
};

// The content security policy: its directives in a fixed order, each ending in
// ";", separated by single blanks.
std::string build_content_policy(const PolicySources& sources);

// The policy of an HTML answer: `policy` with the script digests and the page's
// inline-script digests appended to script-src.
std::string html_content_policy(std::string_view policy,
                                std::span<const std::string_view> script_digests,
                                std::span<const std::string_view> inline_script_digests = {});

// The origin ("scheme://host[:port]") of a URL; empty when it has none.
std::string url_origin(std::string_view url);

// The identity provider's https endpoint for a user pool id "region_id";
// empty when the id has no region part.
std::string identity_endpoint_for_pool(std::string_view user_pool_id);

// The sources compiled in from the build-time settings file.
const PolicySources& build_time_policy_sources();

// The policy compiled in from the build-time settings file.
const std::string& build_time_content_policy();

// The same without the local API server's origins (PolicySources::local_api).
const std::string& build_time_content_policy_without_local_api();

}  // namespace keelory_ai_desktop_lib
