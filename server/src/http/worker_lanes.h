#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace keelory::server {

struct Connection;

// The threads that run requests off the event loop, in two lanes: general
// workers take every request, public workers only those of public routes
// (health, sign-in), so that these answer while every general worker is busy.
// The event loop hands a connection in and leaves it alone until it is
// handed back through take_finished().
class WorkerLanes {
 public:
  // Runs on a worker; false when the connection is to be closed.
  using Job = std::function<bool(Connection&)>;

  // Starts the threads. `finished` is called on a worker when a job ends and
  // none ended before it is taken back, to wake the event loop once for all.
  WorkerLanes(std::size_t general_threads, std::size_t public_threads, Job job,
              std::function<void()> finished);
  // Joins the threads: jobs being run finish first, queued ones are dropped.
  // What finished can still be taken back.
  void stop();
  ~WorkerLanes() { stop(); }
  WorkerLanes(const WorkerLanes&) = delete;
  WorkerLanes& operator=(const WorkerLanes&) = delete;

  void push(Connection& connection, bool public_lane);

  // The connections whose job ended since the last call, each with whether
  // it is to be closed.
  std::vector<std::pair<Connection*, bool>> take_finished();

 private:
  void work(bool public_only);

  Job job_;
  std::function<void()> finished_;
  std::mutex mutex_;
  // A job wakes one worker that can take it, never a whole lane: a public
  // job one of each lane, as a general worker may be free first.
  std::condition_variable general_ready_;
  std::condition_variable public_ready_;
  std::deque<Connection*> general_jobs_;
  std::deque<Connection*> public_jobs_;
  std::vector<std::pair<Connection*, bool>> handed_back_;  // (connection, close it)
  bool stop_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace keelory::server
