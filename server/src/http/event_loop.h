#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/unique_fd.h"
#include "http/connection.h"
#include "http/gate.h"
#include "http/http_server.h"
#include "http/responder.h"
#include "http/router.h"
#include "http/worker_lanes.h"

namespace keelory::server {

// The one thread that reads every connection. It accepts connections within
// the total and per-address caps, reads each request's head and body within
// their limits and deadlines, refuses what the head alone condemns before any
// body is read, answers itself what needs nothing that could wait (routes
// that run on the loop, preflights, unknown paths), and hands every other
// complete request to the worker lanes; a worker hands its connection back
// through notify_loop(). Slow clients cost it a buffer and a deadline, never
// a thread.
class EventLoop {
 public:
  explicit EventLoop(const HttpServerOptions& options);
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Watches `listener` (owned by the caller); false when the loop's own
  // descriptors could not be made.
  bool open(int listener);
  // Serves connections until stop(). The router, gate, responder and lanes
  // outlive it.
  void run(const Router& router, const Gate& gate, const Responder& responder, WorkerLanes& lanes);
  // Closes every connection, logging the access lines of the last answers
  // workers sent; after run() and once the lanes have stopped.
  void close_all();

  // Thread-safe: wakes the loop to take back what workers handed back.
  void notify_loop() const;
  // Thread-safe: ends run().
  void stop();
  bool stopping() const { return stopping_.load(); }

 private:
  HeadLimits head_limits() const;
  // Waits for the connection's next bytes, or with `writable` for room to
  // send; one event at a time.
  void watch(Connection& connection, bool first, bool writable = false);
  void accept_all();
  // Makes room for a new connection when every slot is taken: closes the one
  // that costs others the most for the least work. Connections already
  // refused go first, then idle ones, then those still sending a head, then
  // those sending a body; within each, the one whose address holds the most
  // connections, then the one waiting longest. Connections whose request a
  // worker has are never closed. False when there is no such connection.
  bool evict_one();
  void close_connection(Connection& connection);
  // Answers a request the loop refuses itself and closes the connection once
  // the client had a moment to read the answer.
  void refuse(Connection& connection, int status, const std::string& detail, bool drain = true);
  void refuse(Connection& connection, int status);
  // Reads what the socket holds; false when the connection is gone.
  bool read_into(Connection& connection);
  void on_readable(Connection& connection);
  // Gives the reader what arrived; false when the request was refused or
  // more bytes are needed (the connection is then waiting or closing).
  bool feed(Connection& connection, RequestReader::State& state);
  // Moves a connection's request on with the bytes it has: waits for more,
  // hands a complete request to a worker, or refuses it.
  void advance(Connection& connection);
  // Judges a request from its head alone: a request with a body that would
  // be refused is refused before any of its body is read, and a body longer
  // than its route takes is never read. True when its body is to be read now.
  bool admit(Connection& connection);
  // The body of an admitted request is read from here on.
  void start_body(Connection& connection);
  // Whether the complete request is answered here rather than by a worker.
  static bool answers_here(const Connection& connection);
  // Answers the request on the loop; true when the answer went out whole and
  // the connection waits for its next request.
  bool answer_here(Connection& connection);
  // Sends what is left of an answer made here; true when all of it went.
  // False with the connection closed when it failed.
  bool flush(Connection& connection);
  void on_writable(Connection& connection);
  void hand_to_worker(Connection& connection);
  void take_back();
  void expire(Clock::time_point now);
  void loop();

  const HttpServerOptions& options;
  const Router* router = nullptr;
  const Gate* gate = nullptr;
  const Responder* responder = nullptr;
  WorkerLanes* lanes = nullptr;
  int listener = -1;
  UniqueFd epoll;
  UniqueFd wake;  // eventfd: workers hand connections back, stop() ends the loop
  std::atomic<bool> stopping_{false};
  std::unordered_map<int, std::unique_ptr<Connection>> connections;  // the loop's alone
  std::unordered_map<std::string, std::size_t> per_address;          // open connections
};

}  // namespace keelory::server
