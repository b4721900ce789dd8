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
#include <thread>
#include <unordered_map>

#include "core/http_error.h"
#include "core/server_log.h"
#include "http/multipart.h"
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
  std::size_t scanned = 0;  // bytes of `input` already searched for the head's end
  bool peer_closed = false;

  // The request being read or served.
  wire::RequestHead head;
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<std::string> boundary;  // multipart bodies
  std::size_t body_length = 0;
  std::optional<wire::ChunkedDecoder> chunked;
  std::string body;
  bool keep_alive = true;
  bool public_lane = false;

  void reset_request() {
    head = {};
    path.clear();
    query.clear();
    boundary.reset();
    body_length = 0;
    chunked.reset();
    body.clear();
    public_lane = false;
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

  std::mutex mutex;
  std::condition_variable work_ready;
  std::deque<Connection*> general_jobs;
  std::deque<Connection*> public_jobs;
  std::vector<std::pair<Connection*, bool>> handed_back;  // (connection, close it)
  bool workers_stop = false;

  wire::HeadLimits head_limits() const {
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
      if (connections.size() >= options.max_connections) continue;  // closed at once
      // Responses go out in one write, but a request's small answer must
      // never wait for the peer's delayed acknowledgement.
      int yes = 1;
      setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      auto connection = std::make_unique<Connection>();
      connection->fd = std::move(fd);
      connection->peer = peer_text(address);
      connection->deadline = Clock::now() + options.idle_timeout;
      watch(*connection, true);
      const int key = connection->fd.get();
      connections[key] = std::move(connection);
    }
  }

  void close_connection(Connection& connection) { connections.erase(connection.fd.get()); }

  // Answers a request the loop refuses itself and closes the connection once
  // the client had a moment to read the answer.
  void refuse(Connection& connection, int status, bool drain = true) {
    Outgoing response;
    response.error(status, default_detail(status));
    log_line((connection.head.method.empty() ? std::string("request") : connection.head.method) +
             " " + (connection.path.empty() ? std::string("-") : connection.path) + " " +
             std::to_string(status));
    const std::string head = serialise_head(response, false);
    // Best effort: the answer is small and the socket's buffer empty.
    send_all_nowait(connection.fd.get(), head + response.body);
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

  static void send_all_nowait(int fd, const std::string& bytes) {
    [[maybe_unused]] const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  // Reads what the socket holds; false when the connection is gone.
  bool read_into(Connection& connection) {
    char buffer[64 * 1024];
    // Enough for the request being read plus the next one's head; the rest
    // waits in the socket until this request is done.
    const std::size_t wanted =
        (connection.phase == Connection::Phase::body && !connection.chunked ? connection.body_length
                                                                            : 0) +
        options.max_head_bytes + 1;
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

  static std::size_t find_head_end(const std::string& input, std::size_t from) {
    const std::size_t start = from >= 3 ? from - 3 : 0;
    const auto crlf = input.find("\n\r\n", start);
    const auto lf = input.find("\n\n", start);
    return std::min(crlf, lf);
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
      connection.scanned = 0;
    }
    if (connection.phase == Phase::head) {
      const auto end = find_head_end(connection.input, connection.scanned);
      connection.scanned = connection.input.size();
      const bool may_be_complete = end != std::string::npos ||
                                   connection.input.size() > options.max_head_bytes ||
                                   (connection.input.find('\n') == std::string::npos &&
                                    connection.input.size() > options.max_target_bytes);
      if (!may_be_complete) {
        if (connection.peer_closed) return close_connection(connection);
        return watch(connection, false);
      }
      auto parsed = wire::parse_head(connection.input, head_limits());
      if (parsed.kind == wire::HeadResult::Kind::refused) return refuse(connection, parsed.status);
      if (parsed.kind == wire::HeadResult::Kind::incomplete) {
        if (connection.peer_closed) return close_connection(connection);
        return watch(connection, false);
      }
      connection.input.erase(0, parsed.consumed);
      connection.scanned = 0;
      connection.head = std::move(parsed.head);
      if (!start_body(connection)) return;
    }
    if (connection.phase == Phase::body) {
      if (connection.chunked) {
        switch (connection.chunked->feed(connection.input, connection.body)) {
          case wire::ChunkedDecoder::State::more:
            if (connection.peer_closed) return close_connection(connection);
            return watch(connection, false);
          case wire::ChunkedDecoder::State::malformed:
            return refuse(connection, 400);
          case wire::ChunkedDecoder::State::too_large:
            return refuse(connection, 413);
          case wire::ChunkedDecoder::State::done:
            break;
        }
      } else if (connection.input.size() < connection.body_length) {
        if (connection.peer_closed) return close_connection(connection);
        return watch(connection, false);
      } else if (connection.input.size() == connection.body_length) {
        connection.body = std::move(connection.input);
        connection.input.clear();
      } else {
        connection.body = connection.input.substr(0, connection.body_length);
        connection.input.erase(0, connection.body_length);
      }
      if (connection.peer_closed) connection.keep_alive = false;
      hand_to_worker(connection);
    }
  }

  // Reads the framing headers of a parsed head; false when the request was
  // refused (the connection is then closing).
  bool start_body(Connection& connection) {
    auto& head = connection.head;
    wire::split_target(head.target, connection.path, connection.query);
    if (!connection.path.starts_with('/') && !(head.method == "OPTIONS" && head.target == "*")) {
      refuse(connection, 400);
      return false;
    }
    const auto connection_header = lower(head.header("connection").value_or(""));
    connection.keep_alive = head.minor_version >= 1
                                ? connection_header.find("close") == std::string::npos
                                : connection_header.find("keep-alive") != std::string::npos;
    if (const auto type = head.header("content-type")) {
      connection.boundary = multipart_boundary(*type);
    }
    const std::size_t limit = connection.boundary ? options.max_body_bytes : options.max_json_bytes;
    const auto transfer_encoding = head.header("transfer-encoding");
    const auto content_length = head.header("content-length");
    if (transfer_encoding) {
      if (content_length) {
        refuse(connection, 400);
        return false;
      }
      if (lower(*transfer_encoding) != "chunked") {
        refuse(connection, 501);
        return false;
      }
      connection.chunked.emplace(limit);
    } else if (content_length) {
      const auto& text = *content_length;
      if (text.empty() || text.size() > 15 ||
          !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        refuse(connection, 400);
        return false;
      }
      connection.body_length = std::stoull(text);
      if (connection.body_length > limit) {
        refuse(connection, 413);
        return false;
      }
    }
    const bool has_body = connection.chunked || connection.body_length > 0;
    if (has_body && head.minor_version >= 1 &&
        lower(head.header("expect").value_or("")) == "100-continue") {
      send_all_nowait(connection.fd.get(), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    const auto body_allowance =
        std::chrono::milliseconds(1000 * connection.body_length /
                                  std::max<std::size_t>(1, options.min_body_bytes_per_second));
    connection.deadline = connection.request_start + options.request_timeout + body_allowance;
    if (connection.chunked) {
      connection.deadline =
          connection.request_start + options.request_timeout +
          std::chrono::milliseconds(1000 * limit /
                                    std::max<std::size_t>(1, options.min_body_bytes_per_second));
    }
    connection.phase = Connection::Phase::body;
    return true;
  }

  void hand_to_worker(Connection& connection) {
    const auto route_method = connection.head.method == "HEAD" ? "GET" : connection.head.method;
    connection.public_lane =
        connection.head.method == "OPTIONS" ||
        router.match(route_method, connection.path).access == Access::public_route;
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
      connection->reset_request();
      connection->phase = Connection::Phase::idle;
      advance(*connection);  // a pipelined request may be waiting already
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
          refuse(*connection, 408, false);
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
      const bool keep = serve(*connection);
      {
        std::lock_guard lock(mutex);
        handed_back.emplace_back(connection, !keep);
      }
      notify_loop();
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
    const auto& head = connection.head;
    if (!host_allowed(head.header("host").value_or(""))) {
      out.error(403, "This server only answers requests addressed to its own loopback address");
      return;
    }
    if (head.method == "OPTIONS") {
      if (!origin_allowed(head.header("origin").value_or(""))) {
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
    const std::string method = head.method == "HEAD" ? "GET" : head.method;
    auto match = router.match(method, connection.path);
    if (match.handler == nullptr) {
      out.error(match.path_known ? 405 : 404,
                match.path_known ? "Method not allowed" : "Not found");
      return;
    }
    Request request;
    request.method = method;
    request.path = connection.path;
    request.peer_address = connection.peer;
    request.query = std::move(connection.query);
    for (const auto& [name, value] : head.headers) request.headers.emplace(name, value);
    if (match.access == Access::user) {
      const auto authorization = head.header("authorization").value_or("");
      if (authorization.size() <= 7 || lower(authorization.substr(0, 7)) != "bearer ") {
        throw HttpError(401, "Not authenticated");
      }
      request.user_sub = authenticator(std::string_view(authorization).substr(7));
    }
    if (connection.boundary) {
      auto parts = parse_multipart(connection.body, *connection.boundary);
      if (!parts) throw HttpError(400, "Malformed multipart body");
      request.form = std::move(*parts);
      connection.body.clear();
    } else {
      if (connection.body.size() > options.max_json_bytes) {
        throw HttpError(413, "The request body is too large");
      }
      request.body = std::move(connection.body);
    }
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
    Outgoing out;
    try {
      route(connection, out);
    } catch (const HttpError& failure) {
      out = {};
      out.error(failure.status(), failure.detail());
    } catch (const std::exception& failure) {
      log_line("internal error in " + connection.head.method + " " + connection.path + ": " +
               loggable_reason(failure));
      out = {};
      out.error(500, "Internal server error");
    } catch (...) {
      out = {};
      out.error(500, "Internal server error");
    }
    const auto origin = connection.head.header("origin").value_or("");
    if (!origin.empty() && origin_allowed(origin)) {
      out.headers.emplace_back("Access-Control-Allow-Origin", origin);
      out.headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition");
    }
    out.headers.emplace_back("Vary", "Origin");
    out.headers.emplace_back("Cache-Control", "no-store");
    log_line(connection.head.method + " " + connection.path + " " + std::to_string(out.status));

    const bool keep_alive = connection.keep_alive && !stopping.load();
    const bool head_only = connection.head.method == "HEAD";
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
