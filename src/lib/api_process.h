#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "platform/process.h"

namespace keelory_ai_desktop_lib {

// The host's one shared record: a mutex-guarded slot holding at most one handle
// of the local API server's process. The lock is held only while the handle is
// stored or taken out.
class ApiProcess {
 public:
  ApiProcess() = default;
  ApiProcess(const ApiProcess&) = delete;
  ApiProcess& operator=(const ApiProcess&) = delete;

  // Stores the handle; the slot is empty whenever the host calls this.
  void store(platform::ChildProcess child) {
    std::lock_guard lock(mutex_);
    slot_.emplace(std::move(child));
  }

  // Runs `with_handle` on the handle taken out of the slot, still under the
  // lock, and lets go of the handle afterwards. False when the slot was empty.
  template <class F>
  bool take(F&& with_handle) {
    std::lock_guard lock(mutex_);
    if (!slot_) return false;
    std::optional<platform::ChildProcess> taken = std::exchange(slot_, std::nullopt);
    with_handle(*taken);
    return true;
  }

  bool empty() const {
    std::lock_guard lock(mutex_);
    return !slot_.has_value();
  }

 private:
  mutable std::mutex mutex_;
  std::optional<platform::ChildProcess> slot_;
};

}  // namespace keelory_ai_desktop_lib
