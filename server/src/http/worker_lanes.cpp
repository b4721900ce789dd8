/*
 * Runs connection jobs on two pools of threads that share one mutex, two queues and two condition
 * variables. push queues a job and notifies at most one sleeping worker per lane. work runs jobs
 * and appends each result to handed_back_, which take_finished empties for the event loop. rescue
 * lets a job stuck behind busy workers wake one more general worker. General wakes stay under a
 * limit through the counts kept in general_asleep_ and general_woken_.
 */
#include "http/worker_lanes.h"

#include <algorithm>

namespace keelory::server {

WorkerLanes::WorkerLanes(std::size_t general_threads, std::size_t public_threads,
                         std::size_t awake_general, Job job, std::function<void()> finished)
    : job_(std::move(job)),
      finished_(std::move(finished)),
      general_threads_(std::max<std::size_t>(1, general_threads)),
      awake_general_(std::max<std::size_t>(1, awake_general)) {
  for (std::size_t i = 0; i < general_threads_; ++i) {
    threads_.emplace_back([this] { work(false); });
  }
  for (std::size_t i = 0; i < public_threads; ++i) {
    threads_.emplace_back([this] { work(true); });
  }
}

void WorkerLanes::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  general_ready_.notify_all();
  public_ready_.notify_all();
  threads_.clear();
}

// A notified worker counts as awake before it runs. With three threads asleep and a limit of 1,
// awake = 3 - 3 + 0 = 0, so one is woken. Once it wakes, asleep 2 and woken 0 give awake 1, and a
// second push wakes none.
bool WorkerLanes::wake_general(std::size_t limit) {
  const std::size_t awake = general_threads_ - general_asleep_ + general_woken_;
  if (general_asleep_ <= general_woken_ || awake >= limit) return false;
  ++general_woken_;
  return true;
}

void WorkerLanes::push(Connection& connection, bool public_lane) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    (public_lane ? public_jobs_ : general_jobs_).push_back({&connection, Clock::now()});
    wake = wake_general(awake_general_);
  }
  // Threads still starting or running count as awake and check the queues under the mutex before
  // they sleep, so a job that wakes no one is still seen.
  if (wake) general_ready_.notify_one();
  if (public_lane) public_ready_.notify_one();
}

bool WorkerLanes::rescue(Clock::time_point now) {
  bool wake = false;
  bool waiting = false;
  {
    std::lock_guard lock(mutex_);
    waiting = !general_jobs_.empty();
    if (waiting && now - general_jobs_.front().since >= kRescueAfter) {
      // The limit here is the whole general pool, not awake_general_, so a rescue can wake workers
      // beyond the usual awake count.
      wake = wake_general(general_threads_);
      // One more worker per kRescueAfter, not one per pass of the loop.
      general_jobs_.front().since = now;
    }
  }
  if (wake) general_ready_.notify_one();
  return waiting;
}

std::vector<std::pair<Connection*, bool>> WorkerLanes::take_finished() {
  std::vector<std::pair<Connection*, bool>> back;
  std::lock_guard lock(mutex_);
  back.swap(handed_back_);
  return back;
}

void WorkerLanes::work(bool public_only) {
  while (true) {
    Connection* connection = nullptr;
    {
      std::unique_lock lock(mutex_);
      const auto ready = [&] {
        return stop_ || !public_jobs_.empty() || (!public_only && !general_jobs_.empty());
      };
      while (!ready()) {
        if (public_only) {
          public_ready_.wait(lock);
          continue;
        }
        ++general_asleep_;
        general_ready_.wait(lock);
        --general_asleep_;
        if (general_woken_ > 0) --general_woken_;
      }
      // stop_ is checked before the queues, so on stop a worker leaves even while jobs are still
      // queued.
      if (stop_) return;
      // A general worker takes general jobs first and public jobs only when the general queue is
      // empty.
      auto& queue = (!public_only && !general_jobs_.empty()) ? general_jobs_ : public_jobs_;
      connection = queue.front().connection;
      queue.pop_front();
    }
    const bool keep = job_(*connection);
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      // finished_ is called only for the first result since the event loop last emptied
      // handed_back_.
      first = handed_back_.empty();
      handed_back_.emplace_back(connection, !keep);
    }
    // Later ones are taken back with it.
    if (first) finished_();
  }
}

}  // namespace keelory::server
