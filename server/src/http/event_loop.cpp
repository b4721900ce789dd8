#include "http/event_loop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <vector>

#include "core/log_batch.h"
#include "core/server_log.h"
#include "core/text.h"
#include "http/multipart.h"
#include "http/response_writer.h"
#include "http/status_text.h"
#include "http/wire.h"

namespace keelory::server {
namespace {

// How long a refused request's remaining bytes are read and dropped before the
// connection closes, so that the client reads the refusal rather than a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);
// How long an answer made on the loop may make no progress towards a client
// that stopped reading, as for an answer a worker sends.
constexpr auto kWriteStallTimeout = std::chrono::seconds(30);

std::string peer_text(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text,
              sizeof text);
  }
  return text;
}

}  // namespace

EventLoop::EventLoop(const HttpServerOptions& options_)
    : options(options_), wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

bool EventLoop::open(int listener_) {
  listener = listener_;
  epoll = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (listener < 0 || epoll.get() < 0 || wake.get() < 0) return false;
  for (const int fd : {listener, wake.get()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll.get(), EPOLL_CTL_ADD, fd, &event);
  }
  return true;
}

void EventLoop::run(const Router& router_, const Gate& gate_, const Responder& responder_,
                    WorkerLanes& lanes_) {
  router = &router_;
  gate = &gate_;
  responder = &responder_;
  lanes = &lanes_;
  loop();
}

void EventLoop::close_all() {
  const LogBatch batch;
  for (const auto& [connection, close] : lanes->take_finished()) {
    if (!connection->access_line.empty()) log_line(connection->access_line);
  }
  connections.clear();
}

void EventLoop::notify_loop() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
}

void EventLoop::stop() {
  stopping_.store(true);
  if (wake.get() >= 0) notify_loop();
}

HeadLimits EventLoop::head_limits() const {
  return {options.max_target_bytes, options.max_head_bytes, options.max_header_count};
}

void EventLoop::watch(Connection& connection, bool first, bool writable) {
  epoll_event event{};
  event.events = (writable ? EPOLLOUT : EPOLLIN | EPOLLRDHUP) | EPOLLONESHOT;
  event.data.fd = connection.fd.get();
  epoll_ctl(epoll.get(), first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.fd.get(), &event);
}

void EventLoop::accept_all() {
  while (true) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    UniqueFd fd(::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length,
                          SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (fd.get() < 0) return;  // EAGAIN, or a failure that the next wake-up retries
    std::string peer = peer_text(address);
    // One address never holds more than its share, so that it cannot lock
    // out the others; past it, new connections are closed at once.
    if (const auto held = per_address.find(peer);
        held != per_address.end() && held->second >= options.max_connections_per_address) {
      continue;
    }
    if (connections.size() >= options.max_connections && !evict_one()) continue;
    // Responses go out in one write, but a request's small answer must
    // never wait for the peer's delayed acknowledgement.
    int yes = 1;
    setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    auto connection = std::make_unique<Connection>();
    connection->fd = std::move(fd);
    ++per_address[peer];
    connection->peer = std::move(peer);
    connection->deadline = Clock::now() + options.idle_timeout;
    watch(*connection, true);
    const int key = connection->fd.get();
    connections[key] = std::move(connection);
  }
}

// Makes room for a new connection when every slot is taken: closes the one
// that costs others the most for the least work. Connections already
// refused go first, then idle ones, then those still sending a head, then
// those sending a body; within each, the one whose address holds the most
// connections, then the one waiting longest. Connections whose request a
// worker has are never closed. False when there is no such connection.
bool EventLoop::evict_one() {
  using Phase = Connection::Phase;
  Connection* victim = nullptr;
  std::tuple<int, std::size_t, Clock::time_point> victim_rank;
  for (auto& [fd, connection] : connections) {
    int phase_rank = 0;
    switch (connection->phase) {
      case Phase::draining:
        phase_rank = 0;
        break;
      case Phase::idle:
      case Phase::writing:  // a client that does not read its answer
        phase_rank = 1;
        break;
      case Phase::head:
        phase_rank = 2;
        break;
      case Phase::body:
        phase_rank = 3;
        break;
      case Phase::busy:
        continue;
    }
    const auto since = connection->phase == Phase::head || connection->phase == Phase::body
                           ? connection->request_start
                           : connection->deadline;
    const auto held = per_address.find(connection->peer);
    const std::size_t others = SIZE_MAX - (held == per_address.end() ? 0 : held->second);
    const auto rank = std::make_tuple(phase_rank, others, since);
    if (victim == nullptr || rank < victim_rank) {
      victim = connection.get();
      victim_rank = rank;
    }
  }
  if (victim == nullptr) return false;
  if (victim->phase == Phase::head || victim->phase == Phase::body) {
    Outgoing response;
    response.error(503, default_detail(503));
    send_now(victim->fd.get(), serialise_head(response, false) + response.body);
  }
  close_connection(*victim);
  return true;
}

void EventLoop::close_connection(Connection& connection) {
  if (const auto held = per_address.find(connection.peer); held != per_address.end()) {
    if (--held->second == 0) per_address.erase(held);
  }
  connections.erase(connection.fd.get());
}

// Answers a request the loop refuses itself and closes the connection once
// the client had a moment to read the answer.
void EventLoop::refuse(Connection& connection, int status, const std::string& detail, bool drain) {
  Outgoing response;
  response.error(status, detail);
  const RequestHead* head = connection.head();
  if (head != nullptr) gate->decorate(response, head->header("origin"));
  log_line((connection.method().empty() ? std::string("request") : connection.method()) + " " +
           (connection.path.empty() ? std::string("-") : connection.path) + " " +
           std::to_string(status));
  const std::string bytes = serialise_head(response, false) + response.body;
  // Best effort: the answer is small and the socket's buffer empty.
  send_now(connection.fd.get(), bytes);
  if (!drain || connection.peer_closed) {
    close_connection(connection);
    return;
  }
  ::shutdown(connection.fd.get(), SHUT_WR);
  connection.phase = Connection::Phase::draining;
  connection.input.clear();
  connection.deadline = Clock::now() + kDrainTime;
  watch(connection, false);
}
void EventLoop::refuse(Connection& connection, int status) {
  refuse(connection, status, default_detail(status));
}

// Reads what the socket holds; false when the connection is gone.
bool EventLoop::read_into(Connection& connection) {
  char buffer[64 * 1024];
  // A head and the start of the next one; a body in slices that the reader
  // takes as they come, so a connection holds at most one slice unread.
  const std::size_t wanted = connection.phase == Connection::Phase::body
                                 ? std::size_t{1024 * 1024}
                                 : options.max_head_bytes + 1;
  while (connection.input.size() < wanted) {
    const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
    if (got > 0) {
      if (connection.phase != Connection::Phase::draining) {
        connection.input.append(buffer, static_cast<std::size_t>(got));
      }
      // A short read took all there was: the next event says when more
      // comes, sparing a read that would only find nothing.
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got == 0) {
      connection.peer_closed = true;
      return true;
    }
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
  return true;
}

void EventLoop::on_readable(Connection& connection) {
  if (!read_into(connection)) {
    close_connection(connection);
    return;
  }
  if (connection.phase == Connection::Phase::draining) {
    if (connection.peer_closed) {
      close_connection(connection);
    } else {
      watch(connection, false);
    }
    return;
  }
  advance(connection);
}

// Gives the reader what arrived; false when the request was refused or
// more bytes are needed (the connection is then waiting or closing).
bool EventLoop::feed(Connection& connection, RequestReader::State& state) {
  std::size_t taken = 0;
  state = connection.reader->feed(connection.input, taken);
  connection.input.erase(0, taken);
  if (state == RequestReader::State::refused) {
    refuse(connection, connection.reader->status());
    return false;
  }
  if (state == RequestReader::State::more) {
    if (connection.peer_closed) {
      close_connection(connection);
    } else {
      watch(connection, false);
    }
    return false;
  }
  return true;
}

// Moves a connection's requests on with the bytes it has: waits for more,
// answers or hands on each complete request, or refuses it.
void EventLoop::advance(Connection& connection) {
  using Phase = Connection::Phase;
  while (true) {
    const auto now = Clock::now();
    if (connection.phase == Phase::idle) {
      if (connection.input.empty()) {
        if (connection.peer_closed) return close_connection(connection);
        connection.deadline = now + options.idle_timeout;
        return watch(connection, false);
      }
      connection.phase = Phase::head;
      connection.request_start = now;
      connection.deadline = now + options.request_timeout;
      connection.reader.emplace(head_limits());
    }
    RequestReader::State state{};
    if (connection.phase == Phase::head) {
      if (!feed(connection, state)) return;
      if (!admit(connection)) return;
    }
    if (connection.phase != Phase::body) return;
    if (!feed(connection, state)) return;
    if (connection.peer_closed) connection.keep_alive = false;
    if (!answers_here(connection)) return hand_to_worker(connection);
    // Answered whole: a pipelined request may be waiting already.
    if (!answer_here(connection)) return;
  }
}

bool EventLoop::answers_here(const Connection& connection) {
  // Without a handler (a preflight, an unknown path or method) the answer is
  // the gate's or a 404/405, made at once; the router lets only public
  // routes run on the loop.
  const auto& match = connection.match;
  return match.handler == nullptr || match.runs == Runs::on_event_loop;
}

bool EventLoop::answer_here(Connection& connection) {
  const Outgoing out = responder->answer(connection);
  log_line(connection.access_line);
  const bool keep_alive = connection.keep_alive && !stopping_.load();
  connection.output = serialise_head(out, keep_alive);
  if (connection.method() != "HEAD") connection.output += out.body;
  connection.reset_request();
  connection.keep_alive = keep_alive;
  connection.phase = Connection::Phase::writing;
  if (!flush(connection)) return false;
  if (!keep_alive) {
    close_connection(connection);
    return false;
  }
  connection.phase = Connection::Phase::idle;
  return true;
}

bool EventLoop::flush(Connection& connection) {
  while (!connection.output.empty()) {
    const ssize_t sent = ::send(connection.fd.get(), connection.output.data(),
                                connection.output.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      connection.output.erase(0, static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The client is not reading: wait for room, without reading its next
      // request, until it has made no progress for the stall timeout.
      connection.deadline = Clock::now() + kWriteStallTimeout;
      watch(connection, false, true);
      return false;
    }
    close_connection(connection);
    return false;
  }
  return true;
}

void EventLoop::on_writable(Connection& connection) {
  if (!flush(connection)) return;
  if (!connection.keep_alive) return close_connection(connection);
  connection.phase = Connection::Phase::idle;
  advance(connection);
}

// Judges a request from its head alone: a request with a body that would
// be refused is refused before any of its body is read, and a body longer
// than its route takes is never read. True when its body is to be read now.
bool EventLoop::admit(Connection& connection) {
  auto& reader = *connection.reader;
  const auto& head = reader.head();
  wire::split_target(head.target, connection.path, connection.query);
  const bool options_request = head.method == "OPTIONS";
  if (!connection.path.starts_with('/') && !(options_request && head.target == "*")) {
    refuse(connection, 400);
    return false;
  }
  connection.keep_alive = reader.keep_alive();
  if (const auto* type = head.header("content-type")) {
    connection.boundary = multipart_boundary(*type);
  }
  if (!options_request) {
    connection.match = router->match(head.method == "HEAD" ? "GET" : head.method, connection.path);
  }
  connection.public_lane = options_request || connection.match.access == Access::public_route;
  if (reader.has_body()) {
    if (!gate->host_allowed(head)) {
      refuse(connection, 403, kForeignHost);
      return false;
    }
    if (!options_request && connection.match.handler == nullptr) {
      refuse(connection, connection.match.path_known ? 405 : 404);
      return false;
    }
    const std::size_t limit =
        connection.match.body == Body::upload ? options.max_body_bytes : options.max_json_bytes;
    if (!reader.set_body_limit(limit)) {
      refuse(connection, 413);
      return false;
    }
    if (!options_request && connection.match.access == Access::user) {
      if (Gate::bearer_token(head).empty()) {
        refuse(connection, 401, "Not authenticated");
        return false;
      }
      connection.admitting = true;
      connection.phase = Connection::Phase::busy;
      lanes->push(connection, false);
      return false;
    }
  }
  start_body(connection);
  return true;
}

// The body of an admitted request is read from here on.
void EventLoop::start_body(Connection& connection) {
  const auto& reader = *connection.reader;
  const auto& head = reader.head();
  if (reader.has_body() && head.minor_version >= 1) {
    const auto* expect = head.header("expect");
    if (expect != nullptr && equals_ignore_case(*expect, "100-continue")) {
      send_now(connection.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n");
    }
  }
  const std::size_t limit =
      connection.match.body == Body::upload ? options.max_body_bytes : options.max_json_bytes;
  const std::size_t body_bytes =
      reader.content_length() ? static_cast<std::size_t>(*reader.content_length()) : limit;
  connection.deadline =
      connection.request_start + options.request_timeout +
      std::chrono::milliseconds(1000 * body_bytes /
                                std::max<std::size_t>(1, options.min_body_bytes_per_second));
  connection.phase = Connection::Phase::body;
}

void EventLoop::hand_to_worker(Connection& connection) {
  connection.phase = Connection::Phase::busy;
  lanes->push(connection, connection.public_lane);
}

void EventLoop::take_back() {
  for (auto [connection, close] : lanes->take_finished()) {
    if (!connection->access_line.empty()) log_line(connection->access_line);
    if (close) {
      close_connection(*connection);
      continue;
    }
    if (connection->admitting) {
      connection->admitting = false;
      if (connection->refusal != 0) {
        refuse(*connection, connection->refusal, connection->refusal_detail);
        continue;
      }
      start_body(*connection);
    } else {
      connection->reset_request();
      connection->phase = Connection::Phase::idle;
    }
    advance(*connection);  // the body, or a pipelined request, may be waiting
                           // already
  }
}

void EventLoop::expire(Clock::time_point now) {
  std::vector<Connection*> late;
  for (auto& [fd, connection] : connections) {
    if (connection->phase != Connection::Phase::busy && connection->deadline <= now) {
      late.push_back(connection.get());
    }
  }
  for (Connection* connection : late) {
    switch (connection->phase) {
      case Connection::Phase::head:
      case Connection::Phase::body:
        refuse(*connection, 408, default_detail(408), false);
        break;
      default:
        close_connection(*connection);
    }
  }
}

void EventLoop::loop() {
  epoll_event events[64];
  auto next_sweep = Clock::now();
  bool jobs_waiting = false;
  while (!stopping_.load()) {
    const int count = epoll_wait(epoll.get(), events, 64, jobs_waiting ? 1 : 100);
    // The lines logged for what these events bring go out together, once
    // the answers have.
    const LogBatch batch;
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener) {
        accept_all();
      } else if (fd == wake.get()) {
        std::uint64_t value = 0;
        [[maybe_unused]] const auto got = ::read(wake.get(), &value, sizeof value);
        take_back();
      } else if (const auto found = connections.find(fd); found != connections.end()) {
        if (found->second->phase == Connection::Phase::writing) {
          on_writable(*found->second);
        } else {
          on_readable(*found->second);
        }
      }
    }
    const auto now = Clock::now();
    jobs_waiting = lanes->rescue(now);
    if (now >= next_sweep) {
      expire(now);
      next_sweep = now + std::chrono::milliseconds(100);
    }
  }
}

}  // namespace keelory::server
