#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "console.h"

namespace keelory_ai_desktop_lib::platform {

namespace {

// Blocks SIGPIPE on this thread for its lifetime and discards a SIGPIPE that a
// write raised meanwhile, so a broken pipe shows up as EPIPE only. The process's
// signal dispositions stay untouched, so children inherit the default ones.
class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_set_, &previous_) == 0;
  }
  ~SigpipeGuard() {
    if (!blocked_) return;
    if (raised_ && !was_pending_) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_set_, nullptr, &no_wait) == -1 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

  void note_broken_pipe() { raised_ = true; }

 private:
  sigset_t pipe_set_{};
  sigset_t previous_{};
  bool blocked_ = false;
  bool was_pending_ = false;
  bool raised_ = false;
};

}  // namespace

void write_console(LogStream stream, std::string_view bytes) noexcept {
  const int fd = stream == LogStream::standard_output ? STDOUT_FILENO : STDERR_FILENO;
  SigpipeGuard guard;
  const int saved_errno = errno;
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) guard.note_broken_pipe();
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  errno = saved_errno;
}

}  // namespace keelory_ai_desktop_lib::platform
