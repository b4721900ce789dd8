#pragma once

#include <chrono>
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
//
// At most `awake_general` general workers are woken for the jobs as they
// come (as many as the machine has cores): more would only take turns on the
// cores, each request waiting behind the others' and every thread switch
// costing time, where the awake ones take the queued jobs in order, one after
// the other, without sleeping in between. The rest are there for handlers
// that wait rather than compute (a language model, the cloud): a job that has
// waited kRescueAfter wakes one more, through rescue().
class WorkerLanes {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs on a worker; false when the connection is to be closed.
  using Job = std::function<bool(Connection&)>;
  static constexpr std::chrono::milliseconds kRescueAfter{2};

  // Starts the threads. `finished` is called on a worker when a job ends and
  // none ended before it is taken back, to wake the event loop once for all.
  WorkerLanes(std::size_t general_threads, std::size_t public_threads, std::size_t awake_general,
              Job job, std::function<void()> finished);
  // Joins the threads: jobs being run finish first, queued ones are dropped.
  // What finished can still be taken back.
  void stop();
  ~WorkerLanes() { stop(); }
  WorkerLanes(const WorkerLanes&) = delete;
  WorkerLanes& operator=(const WorkerLanes&) = delete;

  void push(Connection& connection, bool public_lane);
  // Wakes one more general worker when the oldest job has waited
  // kRescueAfter for one, as every awake worker is taken up by a slow
  // handler. The event loop calls it on each pass; true while jobs wait, so
  // that it looks again within a millisecond.
  bool rescue(Clock::time_point now);

  // The connections whose job ended since the last call, each with whether
  // it is to be closed.
  std::vector<std::pair<Connection*, bool>> take_finished();

 private:
  struct Queued {
    Connection* connection;
    Clock::time_point since;  // queued, or last rescued
  };
  void work(bool public_only);
  // Under the mutex: counts one general worker as woken, when one sleeps and
  // fewer than `limit` are awake; true when it is to be notified.
  bool wake_general(std::size_t limit);

  Job job_;
  std::function<void()> finished_;
  std::mutex mutex_;
  // A job wakes one worker that can take it, never a whole lane: a public
  // job one of each lane, as a general worker may be free first.
  std::condition_variable general_ready_;
  std::condition_variable public_ready_;
  std::deque<Queued> general_jobs_;
  std::deque<Queued> public_jobs_;
  std::size_t general_threads_ = 0;
  std::size_t awake_general_ = 0;
  // General workers asleep, and of them those notified and not yet running.
  std::size_t general_asleep_ = 0;
  std::size_t general_woken_ = 0;
  std::vector<std::pair<Connection*, bool>> handed_back_;  // (connection, close it)
  bool stop_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace keelory::server
