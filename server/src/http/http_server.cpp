/*
 * Binds a listening socket and then serves HTTP on it until stop(). bind() must come before run(),
 * because run() builds the Gate from the bound port and hands the listener to the event loop.
 * Worker threads call back into Impl::work. It either checks the token of a connection whose body
 * is waiting, or answers the whole request and sends head and body together. On shutdown the loop
 * returns first, then the workers are joined, then the connections are closed, and then the lanes
 * and the listener are released.
 */
#include "http/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <thread>

#include "http/connection.h"
#include "http/event_loop.h"
#include "http/gate.h"
#include "http/responder.h"
#include "http/response_writer.h"
#include "http/worker_lanes.h"

namespace keelory::server {

std::vector<std::string> default_allowed_origins() {
  return {"keelory://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
}

struct HttpServer::Impl {
  explicit Impl(HttpServerOptions options_) : options(std::move(options_)) {}

  const HttpServerOptions options;
  std::uint16_t port = 0;
  Router router;
  Gate gate;

  UniqueFd listener;
  // Built from `options`, which works only because `options` is declared above it and members are
  // initialised in declaration order.
  EventLoop loop{options};
  std::optional<Responder> responder;
  std::optional<WorkerLanes> lanes;  // while run() runs

  // A worker's job: a waiting body's token, or the whole request.
  bool work(Connection& connection) {
    // A connection still being admitted only has its token checked here, and returning true keeps
    // it open.
    if (connection.admitting) {
      responder->check_token(connection);
      return true;
    }
    return serve(connection);
  }

  // Runs one request on a worker and writes its answer; false when the
  // connection is to be closed.
  bool serve(Connection& connection) const {
    const Outgoing out = responder->answer(connection);
    // Once the loop is stopping, the connection is not kept after this answer, even if the client
    // asked for keep-alive.
    const bool keep_alive = connection.keep_alive && !loop.stopping();
    // For HEAD the head is built from the full answer, but an empty view is sent in place of the
    // body.
    const bool head_only = connection.method() == "HEAD";
    const std::string head = serialise_head(out, keep_alive);
    const bool sent = send_all(connection.fd.get(),
                               {head, head_only ? std::string_view() : std::string_view(out.body)});
    // False, so that the connection is closed, when the send failed or the connection is not kept
    // alive.
    return sent && keep_alive;
  }
};

HttpServer::HttpServer(HttpServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

HttpServer::~HttpServer() = default;

bool HttpServer::bind() {
  // AF_UNSPEC lets the address resolve to IPv4 or IPv6, and AI_NUMERICSERV fits the service, which
  // is always the port as a decimal string.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(impl_->options.port);
  if (getaddrinfo(impl_->options.bind_address.c_str(), service.c_str(), &hints, &found) != 0) {
    return false;
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  // Tries each resolved address in turn. A failing socket, bind or listen moves on to the next,
  // and UniqueFd closes the failed socket.
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    UniqueFd fd(::socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                         address->ai_protocol));
    if (fd.get() < 0) continue;
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server bind a port
    // that one is already listening on, where we want "port in use".
    int yes = 1;
    setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (::bind(fd.get(), address->ai_addr, address->ai_addrlen) != 0) continue;
    if (::listen(fd.get(), 512) != 0) continue;
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the kernel picks a free port, so the real one is read back from the socket. For
    // example, options.port 0 might become bound_port_ 54321.
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    bound_port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    impl_->listener = std::move(fd);
    impl_->port = bound_port_;
    return true;
  }
  // Every address failed, for example because the port is already in use.
  return false;
}

void HttpServer::run(Router router, Authenticator authenticator) {
  auto& impl = *impl_;
  impl.router = std::move(router);
  impl.gate = Gate({impl.options.loopback_host_only, impl.port, impl.options.allowed_origins},
                   std::move(authenticator));
  // If the loop cannot take the listener, run() returns without serving anything.
  if (!impl.loop.open(impl.listener.get())) return;
  impl.responder.emplace(impl.router, impl.gate, impl.options.max_json_bytes);
  // hardware_concurrency() may return 0, so max(2, ...) keeps at least two awake workers. A 1-core
  // machine gets 2, and an 8-core machine gets 8.
  const std::size_t awake = impl.options.awake_workers != 0
                                ? impl.options.awake_workers
                                : std::max(2U, std::thread::hardware_concurrency());
  // Both callbacks hold `impl` by reference, which is valid because the lanes are reset before
  // run() returns.
  impl.lanes.emplace(
      impl.options.worker_threads, impl.options.public_worker_threads, awake,
      [&impl](Connection& connection) { return impl.work(connection); },
      [&impl] { impl.loop.notify_loop(); });
  impl.loop.run(impl.router, impl.gate, *impl.responder, *impl.lanes);
  impl.lanes->stop();  // joins: requests being served finish first
  // Connections are closed only after the workers are joined, so no worker is still writing to
  // one.
  impl.loop.close_all();
  impl.lanes.reset();
  impl.listener.reset();
}

void HttpServer::stop() { impl_->loop.stop(); }

}  // namespace keelory::server
