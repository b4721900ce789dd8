// The worker lanes' hand-off: requests wake only as many workers as there
// are cores, and one waiting behind slow handlers still gets a worker.
#include "http/worker_lanes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "http/connection.h"

namespace keelory::server {
namespace {

TEST(WorkerLanes, AJobWaitingBehindASlowHandlerWakesAnotherWorker) {
  Connection slow;
  Connection quick;
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::promise<void> quick_ran;
  std::set<Connection*> finished;
  {
    // One worker awake for jobs as they come; three in all.
    WorkerLanes lanes(
        3, 0, 1,
        [&](Connection& connection) {
          if (&connection == &slow) released.wait();
          if (&connection == &quick) quick_ran.set_value();
          return true;
        },
        [] {});
    lanes.push(slow, false);
    lanes.push(quick, false);
    // The awake worker is held by the slow handler; once the quick job has
    // waited long enough, the loop's next pass wakes another for it.
    EXPECT_TRUE(lanes.rescue(WorkerLanes::Clock::now() + WorkerLanes::kRescueAfter));
    auto ran = quick_ran.get_future();
    EXPECT_EQ(ran.wait_for(std::chrono::seconds(30)), std::future_status::ready)
        << "the quick job never got a worker";
    release.set_value();
    for (int i = 0; i < 3000 && finished.size() < 2; ++i) {
      for (auto [connection, close] : lanes.take_finished()) {
        EXPECT_FALSE(close);
        finished.insert(connection);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(lanes.rescue(WorkerLanes::Clock::now())) << "no job is left waiting";
  }
  EXPECT_EQ(finished, (std::set<Connection*>{&slow, &quick}));
}

}  // namespace
}  // namespace keelory::server
