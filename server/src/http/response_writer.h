#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keelory::server {

// A response on its way to the wire: what a handler answered, or an error the
// server words itself, with the headers every answer carries added.
struct Outgoing {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  // Makes this the one error shape: `{"detail": ...}` with `code`.
  void error(int code, const std::string& detail);
};

// The status line and headers of `response`, with its length and media type
// (none for 204) and "Connection: close" unless the connection stays open.
std::string serialise_head(const Outgoing& response, bool keep_alive);

// Sends every byte of `parts` on a non-blocking socket, waiting while the
// client's window is full; false when the connection failed or the client
// made no progress reading for a while.
bool send_all(int fd, std::vector<std::string_view> parts);

// Sends what the socket takes at once and drops the rest: for small answers
// on a connection about to close, whose buffer is empty.
void send_now(int fd, std::string_view bytes);

}  // namespace keelory::server
