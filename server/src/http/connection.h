#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/unique_fd.h"
#include "http/request_reader.h"
#include "http/router.h"

namespace keelory::server {

using Clock = std::chrono::steady_clock;

// One client connection. The event loop owns it; while `phase` is busy a
// worker has it, and the loop leaves it alone until the worker hands it back.
// While `phase` is writing, the loop sends an answer it made itself that the
// socket did not take at once.
struct Connection {
  enum class Phase { idle, head, body, busy, writing, draining };

  UniqueFd fd;
  std::string peer;
  Phase phase = Phase::idle;
  Clock::time_point deadline;
  Clock::time_point request_start;
  std::string input;
  std::string output;  // what is left to send while writing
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
  // The request's access line once it is answered: the loop writes the lines
  // of answers workers sent with its own, in one write.
  std::string access_line;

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
    access_line.clear();
  }
};

}  // namespace keelory::server
