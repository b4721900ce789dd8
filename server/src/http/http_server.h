#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/gate.h"
#include "http/router.h"

namespace keelory::server {

struct HttpServerOptions {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 8000;  // 0: any free port
  // Local role: only Host values naming our own loopback address and port
  // are served (a DNS-rebinding page cannot reach us under its own name).
  bool loopback_host_only = true;
  // Exact origins that get CORS headers; any other Origin gets none.
  std::vector<std::string> allowed_origins;
  std::size_t max_body_bytes = 50u * 1024 * 1024;  // routes that take uploads
  std::size_t max_json_bytes = 1024 * 1024;        // every other route's body
  // The request line and headers: at most this many bytes and header fields
  // (431 beyond them, 414 for a longer request target).
  std::size_t max_head_bytes = 64 * 1024;
  std::size_t max_header_count = 100;
  std::size_t max_target_bytes = 8 * 1024;
  // A request must arrive in full within `request_timeout` plus the time its
  // body needs at `min_body_bytes_per_second`; a slower client gets a 408 and
  // its connection closed. Slow clients are read by one event loop and never
  // hold a worker thread.
  std::chrono::milliseconds request_timeout{10'000};
  std::size_t min_body_bytes_per_second = 256 * 1024;
  // An idle keep-alive connection is closed after this long.
  std::chrono::milliseconds idle_timeout{5'000};
  // Workers running handlers (routes that run on the event loop aside);
  // public routes (sign-in) have their own so that they answer while every
  // other worker is busy.
  std::size_t worker_threads = 8;
  std::size_t public_worker_threads = 2;
  // General workers woken for requests as they come, before a request that
  // waits for one wakes another (0: as many as the machine has cores).
  std::size_t awake_workers = 0;
  // Open connections in all and from one client address. When every slot is
  // taken, a new connection takes the slot of an idle or slow one.
  std::size_t max_connections = 512;
  std::size_t max_connections_per_address = 32;
};

// The HTTP side of keelory-api: HTTP/1.1 with keep-alive over its own event
// loop, routing through the Router, one auth gate,
// the Host and CORS checks, one JSON error shape `{"detail": ...}` for every
// failure (unknown paths and methods, malformed bodies, exceptions), and one
// access log line per request (method, path, status; never headers, query
// strings or bodies).
class HttpServer {
 public:
  explicit HttpServer(HttpServerOptions options);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds the listening socket; false when the address or port is taken.
  bool bind();
  // The bound port (after bind()).
  std::uint16_t port() const { return bound_port_; }
  // Serves the routes until stop() (blocking). Routes are given after bind()
  // so that they may depend on the bound port.
  void run(Router router, Authenticator authenticator);
  // Thread- and signal-handler-safe only from a normal thread; ends run().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t bound_port_ = 0;
};

// The application's own origin and the development server's origins.
std::vector<std::string> default_allowed_origins();

}  // namespace keelory::server
