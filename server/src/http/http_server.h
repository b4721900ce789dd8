#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/router.h"

namespace keelory::server {

// Checks a bearer token and answers its `sub`; throws HttpError(401, detail)
// when the token is refused. The one auth gate calls it for every route with
// Access::user, before the handler runs.
using Authenticator = std::function<std::string(std::string_view bearer_token)>;

struct HttpServerOptions {
  std::string bind_address = "127.0.0.1";
  std::uint16_t port = 8000;  // 0: any free port
  // Local role: only Host values naming our own loopback address and port
  // are served (a DNS-rebinding page cannot reach us under its own name).
  bool loopback_host_only = true;
  // Exact origins that get CORS headers; any other Origin gets none.
  std::vector<std::string> allowed_origins;
  std::size_t max_body_bytes = 50u * 1024 * 1024;  // multipart uploads
  std::size_t max_json_bytes = 1024 * 1024;        // every other body
};

// The HTTP side of keelory-api: routing through the Router, one auth gate,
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
