// keelory-api: the local API server. With no arguments it serves; `user ...`
// manages local accounts. Settings come from the environment (see README).
#include <pthread.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include "accounts/user_command.h"
#include "app/server_app.h"
#include "core/atomic_file.h"
#include "core/server_log.h"

namespace {

using namespace keelory::server;

void write_port_file(const std::filesystem::path& file, std::uint16_t port) {
  std::filesystem::create_directories(file.parent_path());
  write_file_atomically(file, std::to_string(port) + "\n", 0644);
}

// Removes the port file on shut-down, unless another server has replaced it.
void remove_port_file(const std::filesystem::path& file, std::uint16_t port) {
  try {
    if (read_whole_file(file) == std::to_string(port) + "\n") std::filesystem::remove(file);
  } catch (const std::exception&) {
  }
}

int serve(const ServerConfig& config) {
  // SIGTERM and SIGINT are taken by one waiting thread, blocked everywhere
  // else (the HTTP worker threads inherit this mask).
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  open_log_file(config.log_dir);
  ServerApp app(config);
  HttpServerOptions options;
  options.bind_address = config.bind_address;
  options.port = config.port;
  options.loopback_host_only = config.role == ServerRole::local;
  options.allowed_origins = {"keelory://localhost"};
  if (config.allow_development_origins) {
    options.allowed_origins.insert(options.allowed_origins.end(),
                                   {"http://localhost:1420", "http://127.0.0.1:1420"});
  }
  options.max_body_bytes = config.max_upload_bytes + 1024 * 1024;
  options.max_connections = config.max_connections;
  options.max_connections_per_address = config.max_connections_per_address;
  // A request on PostgreSQL spends most of its time waiting for the database
  // server, not computing: every worker may be awake at once.
  if (!config.database_url.empty()) options.awake_workers = options.worker_threads;
  HttpServer server(options);
  if (!server.bind()) {
    log_line("cannot listen on " + config.bind_address + ":" + std::to_string(config.port) +
             ": the address is not available or the port is already in use");
    return 1;
  }
  Router routes = app.routes(server.port());
  if (config.port_file) write_port_file(*config.port_file, server.port());
  log_line("listening on http://" + config.bind_address + ":" + std::to_string(server.port()) +
           " with data in " + config.data_dir.string());

  std::thread signal_waiter([&server, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    log_line(std::string("stopping on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    server.stop();
  });
  server.run(std::move(routes), app.authenticator());
  // run() also ends when listening fails; wake the waiter so it can be joined.
  pthread_kill(signal_waiter.native_handle(), SIGTERM);
  signal_waiter.join();
  if (config.port_file) remove_port_file(*config.port_file, server.port());
  log_line("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const ServerConfig config = config_from_environment();
    if (argc >= 2 && std::strcmp(argv[1], "user") == 0) {
      ServerApp app(config);
      return run_user_command(
          std::vector<std::string>(argv + 2, argv + argc), app.accounts(),
          [&app](const std::string& user_sub) { return app.remove_user_data(user_sub); }, std::cin,
          std::cout, std::cerr);
    }
    if (argc > 1) {
      std::cerr << "usage: keelory-api            serve (settings from KEELORY_* variables)\n"
                   "       keelory-api user ...   manage local accounts\n";
      return 2;
    }
    return serve(config);
  } catch (const std::exception& error) {
    std::cerr << "keelory-api: " << error.what() << "\n";
    return 1;
  }
}
