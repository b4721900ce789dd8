#include "http/worker_lanes.h"

#include <algorithm>

namespace keelory::server {

WorkerLanes::WorkerLanes(std::size_t general_threads, std::size_t public_threads, Job job,
                         std::function<void()> finished)
    : job_(std::move(job)), finished_(std::move(finished)) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, general_threads); ++i) {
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

void WorkerLanes::push(Connection& connection, bool public_lane) {
  {
    std::lock_guard lock(mutex_);
    (public_lane ? public_jobs_ : general_jobs_).push_back(&connection);
  }
  general_ready_.notify_one();
  if (public_lane) public_ready_.notify_one();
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
      (public_only ? public_ready_ : general_ready_).wait(lock, [&] {
        return stop_ || !public_jobs_.empty() || (!public_only && !general_jobs_.empty());
      });
      if (stop_) return;
      auto& queue = (!public_only && !general_jobs_.empty()) ? general_jobs_ : public_jobs_;
      connection = queue.front();
      queue.pop_front();
    }
    const bool keep = job_(*connection);
    bool first = false;
    {
      std::lock_guard lock(mutex_);
      first = handed_back_.empty();
      handed_back_.emplace_back(connection, !keep);
    }
    // Later ones are taken back with it.
    if (first) finished_();
  }
}

}  // namespace keelory::server
