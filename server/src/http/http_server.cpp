#include "http/http_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "core/http_error.h"
#include "core/server_log.h"
#include "http/multipart.h"
#include "http/request_reader.h"
#include "http/wire.h"

namespace keelory::server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kAllowedRequestHeaders =
    "Authorization, Content-Type, X-Amz-Target, X-Amz-User-Agent, Cache-Control, "
    "Amz-Sdk-Invocation-Id, Amz-Sdk-Request, X-Keelory-Sync-Id, Idempotency-Key";
constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
// How long a response may make no progress towards a client that stopped reading.
constexpr auto kWriteStallTimeout = std::chrono::seconds(30);
constexpr const char* kForeignHost =
    "This server only answers requests addressed to its own loopback address";
// How long a refused request's remaining bytes are read and dropped before the
// connection closes, so that the client reads the refusal rather than a reset.
constexpr auto kDrainTime = std::chrono::seconds(1);

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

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
    case 408:
      return "The request took too long to arrive";
    case 413:
      return "The request body is too large";
    case 414:
      return "The request address is too long";
    case 415:
      return "Unsupported media type";
    case 431:
      return "The request headers are too large";
    case 501:
      return "Unsupported transfer encoding";
    case 503:
      return "The server is busy";
    case 505:
      return "Unsupported HTTP version";
    default:
      return status >= 500 ? "Internal server error" : "Request failed";
  }
}

const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    case 505:
      return "HTTP Version Not Supported";
    case 507:
      return "Insufficient Storage";
    default:
      return "Status";
  }
}

// A response on its way to the wire.
struct Outgoing {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  void error(int code, const std::string& detail) {
    status = code;
    content_type = "application/json";
    body = nlohmann::json{{"detail", detail}}.dump();
  }
};

std::string serialise_head(const Outgoing& response, bool keep_alive) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (response.status != 204) {
    head += "Content-Type: " + response.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

// Sends every byte of `parts` on a non-blocking socket, waiting while the
// client's window is full, giving up when it makes no progress for a while.
bool send_all(int fd, std::vector<std::string_view> parts) {
  std::size_t index = 0;
  while (index < parts.size()) {
    iovec vectors[2];
    int count = 0;
    for (std::size_t i = index; i < parts.size() && count < 2; ++i) {
      vectors[count].iov_base = const_cast<char*>(parts[i].data());
      vectors[count].iov_len = parts[i].size();
      ++count;
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(
          &waiting, 1, static_cast<int>(std::chrono::milliseconds(kWriteStallTimeout).count()));
      if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
      continue;
    }
    auto left = static_cast<std::size_t>(sent);
    while (index < parts.size() && left >= parts[index].size()) {
      left -= parts[index].size();
      ++index;
    }
    if (index < parts.size()) parts[index].remove_prefix(left);
    while (index < parts.size() && parts[index].empty()) ++index;
  }
  return true;
}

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

// One client connection. The event loop owns it; while `phase` is busy a
// worker has it, and the loop leaves it alone until the worker hands it back.
struct Connection {
  enum class Phase { idle, head, body, busy, draining };

  UniqueFd fd;
  std::string peer;
  Phase phase = Phase::idle;
  Clock::time_point deadline;
  Clock::time_point request_start;
  std::string input;
  bool peer_closed = false;

  // The request being read or served.
  std::optional<RequestReader> reader;
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<std::string> boundary;  // multipart bodies
  Router::Match match;
  bool keep_alive = true;
  bool public_lane = false;
  // A request with a body to a route that needs a user has its token checked
  // by a worker before its body is read.
  bool admitting = false;
  bool authenticated = false;
  std::string user_sub;
  int refusal = 0;
  std::string refusal_detail;

  const RequestHead* head() const { return reader ? &reader->head() : nullptr; }
  const std::string& method() const {
    static const std::string none;
    return reader ? reader->head().method : none;
  }

  void reset_request() {
    reader.reset();
    path.clear();
    query.clear();
    boundary.reset();
    match = {};
    public_lane = false;
    admitting = false;
    authenticated = false;
    user_sub.clear();
    refusal = 0;
    refusal_detail.clear();
  }
};

}  // namespace

std::vector<std::string> default_allowed_origins() {
  return {"keelory://localhost", "http://localhost:1420", "http://127.0.0.1:1420"};
}

struct HttpServer::Impl {
  HttpServerOptions options;
  std::uint16_t port = 0;
  Router router;
  Authenticator authenticator;

  UniqueFd listener;
  UniqueFd epoll;
  UniqueFd wake;  // eventfd: workers hand connections back, stop() ends the loop
  std::atomic<bool> stopping{false};
  std::unordered_map<int, std::unique_ptr<Connection>> connections;  // the loop's alone
  std::unordered_map<std::string, std::size_t> per_address;          // open connections

  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Connection*> general_jobs;
  std::deque<Connection*> public_jobs;
  std::vector<std::pair<Connection*, bool>> handed_back;  // (connection, close it)
  bool workers_stop = false;

  HeadLimits head_limits() const {
    return {options.max_target_bytes, options.max_head_bytes, options.max_header_count};
  }

  void notify_loop() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake.get(), &one, sizeof one);
  }

  // --- the event loop -----------------------------------------------------

  void watch(Connection& connection, bool first) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = connection.fd.get();
    epoll_ctl(epoll.get(), first ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, connection.fd.get(), &event);
  }

  void accept_all() {
    while (true) {
      sockaddr_storage address{};
      socklen_t length = sizeof address;
      UniqueFd fd(::accept4(listener.get(), reinterpret_cast<sockaddr*>(&address), &length,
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
  bool evict_one() {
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
      const auto since = connection->phase == Phase::idle || connection->phase == Phase::draining
                             ? connection->deadline
                             : connection->request_start;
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
      send_all_nowait(victim->fd.get(), serialise_head(response, false) + response.body);
    }
    close_connection(*victim);
    return true;
  }

  void close_connection(Connection& connection) {
    if (const auto held = per_address.find(connection.peer); held != per_address.end()) {
      if (--held->second == 0) per_address.erase(held);
    }
    connections.erase(connection.fd.get());
  }

  // The headers every answer to a request carries.
  void decorate(Outgoing& out, const std::string* origin) const {
    if (origin != nullptr && !origin->empty() && origin_allowed(*origin)) {
      out.headers.emplace_back("Access-Control-Allow-Origin", *origin);
      out.headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition");
    }
    out.headers.emplace_back("Vary", "Origin");
    out.headers.emplace_back("Cache-Control", "no-store");
  }

  // Answers a request the loop refuses itself and closes the connection once
  // the client had a moment to read the answer.
  void refuse(Connection& connection, int status, const std::string& detail, bool drain = true) {
    Outgoing response;
    response.error(status, detail);
    const RequestHead* head = connection.head();
    if (head != nullptr) decorate(response, head->header("origin"));
    log_line((connection.method().empty() ? std::string("request") : connection.method()) + " " +
             (connection.path.empty() ? std::string("-") : connection.path) + " " +
             std::to_string(status));
    const std::string bytes = serialise_head(response, false) + response.body;
    // Best effort: the answer is small and the socket's buffer empty.
    send_all_nowait(connection.fd.get(), bytes);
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
  void refuse(Connection& connection, int status) {
    refuse(connection, status, default_detail(status));
  }

  static void send_all_nowait(int fd, const std::string& bytes) {
    [[maybe_unused]] const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Reads what the socket holds; false when the connection is gone.
  bool read_into(Connection& connection) {
    char buffer[64 * 1024];
    // A head and the start of the next one; a body in slices that the reader
    // takes as they come, so a connection holds at most one slice unread.
    const std::size_t wanted = connection.phase == Connection::Phase::body
                                   ? std::size_t{1024 * 1024}
                                   : options.max_head_bytes + 1;
    while (connection.input.size() < wanted) {
      const ssize_t got = ::recv(connection.fd.get(), buffer, sizeof buffer, 0);
      if (got > 0) {
        if (connection.phase == Connection::Phase::draining) continue;
        connection.input.append(buffer, static_cast<std::size_t>(got));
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

  void on_readable(Connection& connection) {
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
  bool feed(Connection& connection, RequestReader::State& state) {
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

  // Moves a connection's request on with the bytes it has: waits for more,
  // hands a complete request to a worker, or refuses it.
  void advance(Connection& connection) {
    using Phase = Connection::Phase;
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
    if (connection.phase == Phase::body) {
      if (!feed(connection, state)) return;
      if (connection.peer_closed) connection.keep_alive = false;
      hand_to_worker(connection);
    }
  }

  // Judges a request from its head alone: a request with a body that would
  // be refused is refused before any of its body is read, and a body longer
  // than its route takes is never read. True when its body is to be read now.
  bool admit(Connection& connection) {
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
      connection.match = router.match(head.method == "HEAD" ? "GET" : head.method, connection.path);
    }
    connection.public_lane = options_request || connection.match.access == Access::public_route;
    if (reader.has_body()) {
      const auto* host = head.header("host");
      if (!host_allowed(host == nullptr ? std::string() : *host)) {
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
        if (bearer_token(head).empty()) {
          refuse(connection, 401, "Not authenticated");
          return false;
        }
        connection.admitting = true;
        connection.phase = Connection::Phase::busy;
        {
          std::lock_guard lock(mutex);
          general_jobs.push_back(&connection);
        }
        work_ready.notify_all();  // public workers wait on it too
        return false;
      }
    }
    start_body(connection);
    return true;
  }

  // The body of an admitted request is read from here on.
  void start_body(Connection& connection) {
    const auto& reader = *connection.reader;
    const auto& head = reader.head();
    if (reader.has_body() && head.minor_version >= 1) {
      const auto* expect = head.header("expect");
      if (expect != nullptr && lower(*expect) == "100-continue") {
        send_all_nowait(connection.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n");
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

  static std::string_view bearer_token(const RequestHead& head) {
    const auto* authorization = head.header("authorization");
    if (authorization == nullptr || authorization->size() <= 7 ||
        lower(authorization->substr(0, 7)) != "bearer ") {
      return {};
    }
    return std::string_view(*authorization).substr(7);
  }

  void hand_to_worker(Connection& connection) {
    connection.phase = Connection::Phase::busy;
    {
      std::lock_guard lock(mutex);
      (connection.public_lane ? public_jobs : general_jobs).push_back(&connection);
    }
    work_ready.notify_all();
  }

  void take_back() {
    std::vector<std::pair<Connection*, bool>> back;
    {
      std::lock_guard lock(mutex);
      back.swap(handed_back);
    }
    for (auto [connection, close] : back) {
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
      advance(*connection);  // the body, or a pipelined request, may be waiting already
    }
  }

  void expire(Clock::time_point now) {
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

  void loop() {
    epoll_event events[64];
    auto next_sweep = Clock::now();
    while (!stopping.load()) {
      const int count = epoll_wait(epoll.get(), events, 64, 100);
      for (int i = 0; i < count; ++i) {
        const int fd = events[i].data.fd;
        if (fd == listener.get()) {
          accept_all();
        } else if (fd == wake.get()) {
          std::uint64_t value = 0;
          [[maybe_unused]] const auto got = ::read(wake.get(), &value, sizeof value);
          take_back();
        } else if (const auto found = connections.find(fd); found != connections.end()) {
          on_readable(*found->second);
        }
      }
      const auto now = Clock::now();
      if (now >= next_sweep) {
        expire(now);
        next_sweep = now + std::chrono::milliseconds(100);
      }
    }
  }

  // --- workers ------------------------------------------------------------

  void work(bool public_only) {
    while (true) {
      Connection* connection = nullptr;
      {
        std::unique_lock lock(mutex);
        work_ready.wait(lock, [&] {
          return workers_stop || !public_jobs.empty() || (!public_only && !general_jobs.empty());
        });
        if (workers_stop) return;
        auto& queue = (!public_only && !general_jobs.empty()) ? general_jobs : public_jobs;
        connection = queue.front();
        queue.pop_front();
      }
      bool keep = true;
      if (connection->admitting) {
        check_token(*connection);
      } else {
        keep = serve(*connection);
      }
      {
        std::lock_guard lock(mutex);
        handed_back.emplace_back(connection, !keep);
      }
      notify_loop();
    }
  }

  // The token of a request whose body waits: checked off the loop, as a
  // check may have to fetch the issuer's keys.
  void check_token(Connection& connection) const {
    try {
      connection.user_sub = authenticator(bearer_token(connection.reader->head()));
      connection.authenticated = true;
    } catch (const HttpError& failure) {
      connection.refusal = failure.status();
      connection.refusal_detail = failure.detail();
    } catch (const std::exception& failure) {
      log_line("internal error checking a token for " + connection.path + ": " +
               loggable_reason(failure));
      connection.refusal = 500;
      connection.refusal_detail = "Internal server error";
    }
  }

  bool origin_allowed(const std::string& origin) const {
    return std::find(options.allowed_origins.begin(), options.allowed_origins.end(), origin) !=
           options.allowed_origins.end();
  }

  bool host_allowed(const std::string& host) const {
    if (!options.loopback_host_only) return true;
    const std::string suffix = ":" + std::to_string(port);
    const std::string value = lower(host);
    return value == "127.0.0.1" + suffix || value == "localhost" + suffix ||
           value == "[::1]" + suffix;
  }

  void route(Connection& connection, Outgoing& out) {
    auto& head = connection.reader->head();
    const auto* host = head.header("host");
    if (!host_allowed(host == nullptr ? std::string() : *host)) {
      out.error(403, kForeignHost);
      return;
    }
    if (head.method == "OPTIONS") {
      const auto* origin = head.header("origin");
      if (origin == nullptr || !origin_allowed(*origin)) {
        out.error(403, "Origin not allowed");
        return;
      }
      out.status = 204;
      out.body.clear();
      out.headers.emplace_back("Access-Control-Allow-Methods", kAllowedMethods);
      out.headers.emplace_back("Access-Control-Allow-Headers", kAllowedRequestHeaders);
      out.headers.emplace_back("Access-Control-Max-Age", "600");
      return;
    }
    auto& match = connection.match;
    if (match.handler == nullptr) {
      out.error(match.path_known ? 405 : 404,
                match.path_known ? "Method not allowed" : "Not found");
      return;
    }
    Request request;
    request.method = head.method == "HEAD" ? "GET" : head.method;
    request.path = connection.path;
    request.peer_address = connection.peer;
    request.query = std::move(connection.query);
    if (match.access == Access::user) {
      if (connection.authenticated) {
        request.user_sub = std::move(connection.user_sub);
      } else {
        const auto token = bearer_token(head);
        if (token.empty()) throw HttpError(401, "Not authenticated");
        request.user_sub = authenticator(token);
      }
    }
    auto& body = connection.reader->body();
    if (connection.boundary) {
      auto parts = parse_multipart(body, *connection.boundary);
      if (!parts) throw HttpError(400, "Malformed multipart body");
      request.form = std::move(*parts);
      body.clear();
    } else {
      if (body.size() > options.max_json_bytes) {
        throw HttpError(413, "The request body is too large");
      }
      request.body = std::move(body);
    }
    request.headers = std::move(head.headers);
    request.path_params = std::move(match.path_params);
    Response response = (*match.handler)(request);
    out.status = response.status;
    for (auto& [name, value] : response.headers) out.headers.emplace_back(name, std::move(value));
    out.content_type = std::move(response.content_type);
    out.body = response.status == 204 ? std::string() : std::move(response.body);
  }

  // Runs one request on a worker and writes its answer; false when the
  // connection is to be closed.
  bool serve(Connection& connection) {
    const auto* origin_header = connection.reader->head().header("origin");
    const std::string origin = origin_header == nullptr ? std::string() : *origin_header;
    Outgoing out;
    try {
      route(connection, out);
    } catch (const HttpError& failure) {
      out = {};
      out.error(failure.status(), failure.detail());
    } catch (const std::exception& failure) {
      log_line("internal error in " + connection.method() + " " + connection.path + ": " +
               loggable_reason(failure));
      out = {};
      out.error(500, "Internal server error");
    } catch (...) {
      out = {};
      out.error(500, "Internal server error");
    }
    decorate(out, &origin);
    log_line(connection.method() + " " + connection.path + " " + std::to_string(out.status));

    const bool keep_alive = connection.keep_alive && !stopping.load();
    const bool head_only = connection.method() == "HEAD";
    const std::string head = serialise_head(out, keep_alive);
    const bool sent = send_all(connection.fd.get(),
                               {head, head_only ? std::string_view() : std::string_view(out.body)});
    return sent && keep_alive;
  }
};

HttpServer::HttpServer(HttpServerOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->wake = UniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

HttpServer::~HttpServer() = default;

bool HttpServer::bind() {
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
    getsockname(fd.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    bound_port_ =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
    impl_->listener = std::move(fd);
    impl_->port = bound_port_;
    return true;
  }
  return false;
}

void HttpServer::run(Router router, Authenticator authenticator) {
  auto& impl = *impl_;
  impl.router = std::move(router);
  impl.authenticator = std::move(authenticator);
  impl.epoll = UniqueFd(epoll_create1(EPOLL_CLOEXEC));
  if (impl.listener.get() < 0 || impl.epoll.get() < 0 || impl.wake.get() < 0) return;
  for (const int fd : {impl.listener.get(), impl.wake.get()}) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(impl.epoll.get(), EPOLL_CTL_ADD, fd, &event);
  }

  std::vector<std::jthread> workers;
  for (std::size_t i = 0; i < std::max<std::size_t>(1, impl.options.worker_threads); ++i) {
    workers.emplace_back([&impl] { impl.work(false); });
  }
  for (std::size_t i = 0; i < impl.options.public_worker_threads; ++i) {
    workers.emplace_back([&impl] { impl.work(true); });
  }
  impl.loop();
  {
    std::lock_guard lock(impl.mutex);
    impl.workers_stop = true;
  }
  impl.work_ready.notify_all();
  workers.clear();  // joins: requests being served finish first
  impl.connections.clear();
  impl.listener.reset();
}

void HttpServer::stop() {
  impl_->stopping.store(true);
  if (impl_->wake.get() >= 0) impl_->notify_loop();
}

}  // namespace keelory::server
