#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace keelory::server {

enum class ServerRole { local, cloud };

// Everything keelory-api is told through its environment (see README):
// read once at start and passed down; nothing else reads the environment.
struct ServerConfig {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 8000;  // 0: any free port (the port file names it)
  std::filesystem::path data_dir;
  std::optional<std::filesystem::path> port_file;
  // Where keelory-api.log goes; none when no folder can be named.
  std::optional<std::filesystem::path> log_dir;
  ServerRole role = ServerRole::local;
  std::string user_pool_id = "local_keelory";
  std::string app_client_id = "keelory-desktop";
  // A hosted Amazon Cognito pool whose tokens are accepted as well (empty: none).
  std::string cognito_user_pool_id;
  std::string cognito_client_id;
  // The one cloud keelory-api that offline pulls and sync may contact (no
  // trailing "/"); empty: none.
  std::string cloud_api_url;
  // The cloud's identity issuer whose tokens this server accepts besides its
  // own (e.g. https://cloud.example/identity/eu-west-1_fleet); empty: none.
  std::string trusted_issuer;
  // The address clients reach this server at, which names the issuer of the
  // tokens it signs (cloud role); empty: http://localhost:<port>.
  std::string public_url;
  // The PostgreSQL database (a libpq connection string) that every instance
  // of a cloud of several keeps its data in; empty: SQLite in data_dir. Only
  // the cloud role takes one. It may hold a password: never log it.
  std::string database_url;
  // How often the background sync of users with auto_sync on may run.
  int auto_sync_seconds = 300;
  std::string llm_url;
  std::string llm_key;
  std::size_t max_upload_bytes = 50u * 1024 * 1024;
  // Open connections in all, and from one client address (so that one
  // client cannot take every connection).
  std::size_t max_connections = 512;
  std::size_t max_connections_per_address = 32;
  // Whether the web UI's development server (http://localhost:1420) may call
  // this server across origins besides the application's own origin: for
  // `npm run dev` and the end-to-end tests, never for an installed copy.
  bool allow_development_origins = false;
};

// Reads the KEELORY_* variables; throws std::invalid_argument naming the
// variable when one is malformed.
ServerConfig config_from_environment();

// An address this server may contact: https, or http to a loopback host (a
// cloud instance on this machine); returned without a trailing "/". Throws
// std::invalid_argument naming `setting` otherwise.
std::string checked_service_url(const std::string& url, const char* setting);

// $XDG_DATA_HOME/Keelory, else $HOME/.local/share/Keelory.
std::filesystem::path default_data_dir();

// $XDG_CONFIG_HOME/Keelory/api.port, else $HOME/.config/Keelory/api.port.
std::optional<std::filesystem::path> default_port_file();

}  // namespace keelory::server
