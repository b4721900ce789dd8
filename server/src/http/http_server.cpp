#include "http/http_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>

#include "core/http_error.h"
#include "core/server_log.h"

namespace keelory::server {
namespace {

constexpr const char* kAllowedRequestHeaders =
    "Authorization, Content-Type, X-Amz-Target, X-Amz-User-Agent, Cache-Control, "
    "Amz-Sdk-Invocation-Id, Amz-Sdk-Request";
constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";

void set_error(httplib::Response& res, int status, const std::string& detail) {
  res.status = status;
  res.set_content(nlohmann::json{{"detail", detail}}.dump(), "application/json");
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string default_detail(int status) {
  switch (status) {
    case 400:
      return "Bad request";
    case 404:
      return "Not found";
    case 405:
      return "Method not allowed";
    case 413:
      return "The request body is too large";
    case 414:
      return "The request address is too long";
    case 415:
      return "Unsupported media type";
    case 431:
      return "The request headers are too large";
    default:
      return status >= 500 ? "Internal server error" : "Request failed";
  }
}

}  // namespace

std::vector<std::string> default_allowed_origins() {
  return {"keelory://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
}

struct HttpServer::Impl {
  HttpServerOptions options;
  Router router;
  Authenticator authenticator;
  httplib::Server server;

  bool origin_allowed(const std::string& origin) const {
    return std::find(options.allowed_origins.begin(), options.allowed_origins.end(), origin) !=
           options.allowed_origins.end();
  }

  bool host_allowed(const std::string& host, std::uint16_t port) const {
    if (!options.loopback_host_only) return true;
    const std::string suffix = ":" + std::to_string(port);
    const std::string value = lower(host);
    return value == "127.0.0.1" + suffix || value == "localhost" + suffix ||
           value == "[::1]" + suffix;
  }

  void dispatch(const httplib::Request& raw, httplib::Response& res) {
    Request request;
    request.method = raw.method;
    request.path = raw.path;
    request.peer_address = raw.remote_addr;
    for (const auto& [name, value] : raw.params) request.query.emplace(name, value);
    for (const auto& [name, value] : raw.headers) request.headers.emplace(lower(name), value);

    auto match = router.match(raw.method, raw.path);
    if (match.handler == nullptr) {
      set_error(res, match.path_known ? 405 : 404,
                match.path_known ? "Method not allowed" : "Not found");
      return;
    }
    if (match.access == Access::user) {
      const auto authorization = raw.get_header_value("Authorization");
      if (authorization.size() <= 7 || lower(authorization.substr(0, 7)) != "bearer ") {
        throw HttpError(401, "Not authenticated");
      }
      request.user_sub = authenticator(std::string_view(authorization).substr(7));
    }
    if (raw.is_multipart_form_data()) {
      for (const auto& [name, part] : raw.files) {
        request.form.push_back({part.name, part.filename, part.content_type, part.content});
      }
    } else {
      if (raw.body.size() > options.max_json_bytes) {
        throw HttpError(413, "The request body is too large");
      }
      request.body = raw.body;
    }
    request.path_params = std::move(match.path_params);
    const Response response = (*match.handler)(request);
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    if (response.status != 204) {
      res.set_content(response.body, response.content_type);
    }
  }
};

HttpServer::HttpServer(HttpServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  auto& server = impl_->server;
  Impl* impl = impl_.get();

  // The library's default adds SO_REUSEPORT, which lets a second server bind
  // a port that one is already listening on; we want "port in use" instead.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_payload_max_length(impl->options.max_body_bytes);
  server.set_read_timeout(30, 0);
  server.set_write_timeout(30, 0);

  server.set_pre_routing_handler([impl, this](const httplib::Request& req, httplib::Response& res) {
    if (!impl->host_allowed(req.get_header_value("Host"), bound_port_)) {
      set_error(res, 403,
                "This server only answers requests addressed to its own loopback address");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method == "OPTIONS") {
      if (!impl->origin_allowed(req.get_header_value("Origin"))) {
        set_error(res, 403, "Origin not allowed");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.status = 204;
      res.set_header("Access-Control-Allow-Methods", kAllowedMethods);
      res.set_header("Access-Control-Allow-Headers", kAllowedRequestHeaders);
      res.set_header("Access-Control-Max-Age", "600");
      return httplib::Server::HandlerResponse::Handled;
    }
    // A request with neither Content-Length nor Transfer-Encoding has no body
    // (browsers send a bodiless PATCH so); the library would wait for one
    // until the client gave up, so such requests are answered here.
    if (req.method != "GET" && !req.has_header("Content-Length") &&
        !req.has_header("Transfer-Encoding")) {
      impl->dispatch(req, res);
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  const auto handler = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->dispatch(req, res);
  };
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);

  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const HttpError& failure) {
          set_error(res, failure.status(), failure.detail());
        } catch (const std::exception& failure) {
          log_line("internal error in " + req.method + " " + req.path + ": " +
                   loggable_reason(failure));
          set_error(res, 500, "Internal server error");
        } catch (...) {
          set_error(res, 500, "Internal server error");
        }
      });

  // Failures that the library answers itself (malformed requests, bodies over
  // the limit, unknown methods) get the same JSON shape as ours.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) set_error(res, res.status, default_detail(res.status));
        return httplib::Server::HandlerResponse::Handled;
      }));

  server.set_post_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    const auto origin = req.get_header_value("Origin");
    if (!origin.empty() && impl->origin_allowed(origin)) {
      res.set_header("Access-Control-Allow-Origin", origin);
      res.set_header("Access-Control-Expose-Headers", "Content-Disposition");
    }
    res.set_header("Vary", "Origin");
    res.set_header("Cache-Control", "no-store");
  });

  server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
    log_line(req.method + " " + req.path + " " + std::to_string(res.status));
  });
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind() {
  auto& server = impl_->server;
  if (impl_->options.port == 0) {
    const int chosen = server.bind_to_any_port(impl_->options.bind_address);
    if (chosen <= 0) return false;
    bound_port_ = static_cast<std::uint16_t>(chosen);
    return true;
  }
  if (!server.bind_to_port(impl_->options.bind_address, impl_->options.port)) return false;
  bound_port_ = impl_->options.port;
  return true;
}

void HttpServer::run(Router router, Authenticator authenticator) {
  impl_->router = std::move(router);
  impl_->authenticator = std::move(authenticator);
  impl_->server.listen_after_bind();
}

void HttpServer::stop() { impl_->server.stop(); }

}  // namespace keelory::server
