/*
 * Builds the ServerConfig from KEELORY_* variables, keeping the struct's defaults for those that
 * are unset and throwing std::invalid_argument for a malformed one. Numbers go through
 * parse_unsigned with an upper bound, service addresses through checked_service_url, and folders
 * fall back on the XDG variables or HOME. Settings that depend on one another are read in order:
 * the role before KEELORY_DATABASE_URL, and both connection limits before their shared check.
 */
#include "core/config.h"

#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "common/log_file.h"

namespace keelory::server {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable counts as unset, so a setting exported as "" keeps its default.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::uint64_t parse_unsigned(const std::string& text, const char* name, std::uint64_t max) {
  std::uint64_t value = 0;
  // from_chars refuses a sign or leading space, and the end check refuses trailing text: "12x", "
  // 12" and "+12" all throw, as does a value above `max`.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > max) {
    throw std::invalid_argument(std::string(name) + " must be a whole number up to " +
                                std::to_string(max) + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace

std::string checked_service_url(const std::string& url, const char* setting) {
  std::string trimmed = url;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const auto scheme_end = trimmed.find("://");
  const std::string scheme = scheme_end == std::string::npos ? "" : trimmed.substr(0, scheme_end);
  std::string host;
  if (scheme_end != std::string::npos) {
    host = trimmed.substr(scheme_end + 3);
    host = host.substr(0, host.find('/'));
    if (host.find('@') != std::string::npos) host.clear();  // no credentials in the address
    if (!host.empty() && host.front() == '[') {
      // An IPv6 literal keeps its brackets, so "[::1]" can match below. A '[' with no ']' leaves
      // the host empty, and the address is refused.
      host = host.substr(0, host.find(']') + 1);
    } else {
      host = host.substr(0, host.find(':'));
    }
  }
  const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (host.empty() || !(scheme == "https" || (scheme == "http" && loopback))) {
    throw std::invalid_argument(std::string(setting) +
                                " must be an https address (or http on this machine), not \"" +
                                url + "\"");
  }
  return trimmed;
}

std::filesystem::path default_data_dir() {
  if (auto xdg = variable("XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "Keelory";
  if (auto home = variable("HOME")) return std::filesystem::path(*home) / ".local/share/Keelory";
  // With neither variable set, the data folder is placed in the working directory.
  return std::filesystem::current_path() / "Keelory";
}

std::optional<std::filesystem::path> default_port_file() {
  if (auto xdg = variable("XDG_CONFIG_HOME")) {
    return std::filesystem::path(*xdg) / "Keelory" / "api.port";
  }
  if (auto home = variable("HOME")) {
    return std::filesystem::path(*home) / ".config" / "Keelory" / "api.port";
  }
  return std::nullopt;
}

ServerConfig config_from_environment() {
  ServerConfig config;
  if (auto bind = variable("KEELORY_BIND")) config.bind_address = *bind;
  if (auto port = variable("KEELORY_PORT")) {
    // The bound of 65535 makes the cast to 16 bits exact; 0 is allowed.
    config.port = static_cast<std::uint16_t>(parse_unsigned(*port, "KEELORY_PORT", 65535));
  }
  config.data_dir = variable("KEELORY_DATA_DIR").value_or(default_data_dir().string());
  config.port_file = default_port_file();
  if (auto logs = variable("KEELORY_LOG_DIR")) {
    config.log_dir = *logs;
  } else {
    config.log_dir = logging::default_log_folder();
  }
  if (auto role = variable("KEELORY_ROLE")) {
    if (*role == "local") {
      config.role = ServerRole::local;
    } else if (*role == "cloud") {
      config.role = ServerRole::cloud;
    } else {
      throw std::invalid_argument("KEELORY_ROLE must be \"local\" or \"cloud\", not \"" + *role +
                                  "\"");
    }
  }
  if (auto pool = variable("KEELORY_USER_POOL_ID")) config.user_pool_id = *pool;
  // This check runs even when the variable is unset; the default "local_keelory" passes it.
  if (config.user_pool_id.find('_') == std::string::npos) {
    throw std::invalid_argument(
        "KEELORY_USER_POOL_ID must look like region_name, e.g. local_keelory");
  }
  if (auto client = variable("KEELORY_APP_CLIENT_ID")) config.app_client_id = *client;
  config.cognito_user_pool_id = variable("KEELORY_COGNITO_USER_POOL_ID").value_or("");
  config.cognito_client_id = variable("KEELORY_COGNITO_CLIENT_ID").value_or("");
  if (auto cloud = variable("KEELORY_CLOUD_API_URL")) {
    config.cloud_api_url = checked_service_url(*cloud, "KEELORY_CLOUD_API_URL");
  }
  if (auto issuer = variable("KEELORY_TRUSTED_ISSUER")) {
    config.trusted_issuer = checked_service_url(*issuer, "KEELORY_TRUSTED_ISSUER");
  }
  if (auto url = variable("KEELORY_PUBLIC_URL")) {
    config.public_url = checked_service_url(*url, "KEELORY_PUBLIC_URL");
  }
  // The role has already been read at this point, so this check sees KEELORY_ROLE however the
  // variables are ordered.
  if (auto url = variable("KEELORY_DATABASE_URL"); url && !url->empty()) {
    if (config.role != ServerRole::cloud) {
      throw std::invalid_argument(
          "KEELORY_DATABASE_URL is for the cloud role (KEELORY_ROLE=cloud): the desktop's own "
          "server keeps its data in its data folder");
    }
    config.database_url = *url;
  }
  if (auto seconds = variable("KEELORY_AUTO_SYNC_SECONDS")) {
    config.auto_sync_seconds =
        static_cast<int>(parse_unsigned(*seconds, "KEELORY_AUTO_SYNC_SECONDS", 86400));
    // Together with the bound above, the accepted range is 5 to 86400 seconds.
    if (config.auto_sync_seconds < 5) {
      throw std::invalid_argument("KEELORY_AUTO_SYNC_SECONDS must be at least 5");
    }
  }
  config.llm_url = variable("KEELORY_LLM_URL").value_or("");
  config.llm_key = variable("KEELORY_LLM_KEY").value_or("");
  if (auto limit = variable("KEELORY_MAX_UPLOAD_MB")) {
    // Megabytes become bytes: 50 gives 52,428,800.
    config.max_upload_bytes =
        static_cast<std::size_t>(parse_unsigned(*limit, "KEELORY_MAX_UPLOAD_MB", 4096)) * 1024 *
        1024;
  }
  if (auto count = variable("KEELORY_MAX_CONNECTIONS")) {
    config.max_connections =
        static_cast<std::size_t>(parse_unsigned(*count, "KEELORY_MAX_CONNECTIONS", 100000));
  }
  if (auto count = variable("KEELORY_MAX_CONNECTIONS_PER_ADDRESS")) {
    config.max_connections_per_address = static_cast<std::size_t>(
        parse_unsigned(*count, "KEELORY_MAX_CONNECTIONS_PER_ADDRESS", 100000));
  }
  // This catches limits that their variables set to 0; the defaults are nonzero.
  if (config.max_connections == 0 || config.max_connections_per_address == 0) {
    throw std::invalid_argument(
        "KEELORY_MAX_CONNECTIONS and KEELORY_MAX_CONNECTIONS_PER_ADDRESS must be at least 1");
  }
  if (auto development = variable("KEELORY_DEV_ORIGINS")) {
    // Only "0" or "1" are accepted: "true" or "yes" throw.
    if (*development != "0" && *development != "1") {
      throw std::invalid_argument("KEELORY_DEV_ORIGINS must be 0 or 1");
    }
    config.allow_development_origins = *development == "1";
  }
  return config;
}

}  // namespace keelory::server
