/*
 * Words responses and writes them to a socket. `Outgoing::error` fills in the JSON error shape,
 * `serialise_head` turns status, headers and body length into the head bytes, and `send_all`
 * writes the head and body with scatter-gather `sendmsg`, waiting on `poll` whenever the socket is
 * full. `send_now` is one best-effort `send` with no waiting.
 */
#include "http/response_writer.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>

#include "http/status_text.h"

namespace keelory::server {
namespace {

// How long a response may make no progress towards a client that stopped reading.
constexpr auto kWriteStallTimeout = std::chrono::seconds(30);

}  // namespace

void Outgoing::error(int code, const std::string& detail) {
  status = code;
  content_type = "application/json";
  // The JSON library escapes the detail, so quotes or control characters in it still give valid
  // JSON.
  body = nlohmann::json{{"detail", detail}}.dump();
}

std::string serialise_head(const Outgoing& response, bool keep_alive) {
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reason_phrase(response.status) + "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  // A 204 gets neither Content-Type nor Content-Length.
  if (response.status != 204) {
    head += "Content-Type: " + response.content_type + "\r\n";
    head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  }
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

bool send_all(int fd, std::vector<std::string_view> parts) {
  std::size_t index = 0;
  while (index < parts.size()) {
    // Up to two parts go in one `sendmsg`, typically head and body; a third part waits for a later
    // round.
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
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(
          &waiting, 1, static_cast<int>(std::chrono::milliseconds(kWriteStallTimeout).count()));
      // A 30 s timeout with the socket still not writable gives up; a `poll` interrupted by a
      // signal just loops and tries again.
      if (ready == 0 || (ready < 0 && errno != EINTR)) return false;
      continue;
    }
    // Skips the parts sent whole and trims the one sent in part: with parts of 100 and 500 bytes
    // and 250 sent, the first is skipped (150 left) and the second loses 150 bytes, leaving 350.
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

void send_now(int fd, std::string_view bytes) {
  // The result is ignored: whatever the socket does not take at once is dropped.
  [[maybe_unused]] const auto sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

}  // namespace keelory::server
