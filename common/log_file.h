#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keelory::logging {

// How large a log file grows before it is moved aside, and how many of the
// moved-aside files are kept: NAME.1 is the newest, NAME.<kept_files> the oldest.
struct Rotation {
  std::uintmax_t max_bytes = 1024 * 1024;
  unsigned kept_files = 3;
};

// The folder the programs write their logs to: $XDG_STATE_HOME/Keelory/logs,
// else $HOME/.local/state/Keelory/logs (on Windows %LOCALAPPDATA%\Keelory\logs);
// none when neither variable is set.
std::optional<std::filesystem::path> default_log_folder();

// A log file that this process, and others at the same time, append lines to.
// Each line is one write with a UTC time stamp in front, so lines of several
// writers never mix. Before a line would take the file past the rotation
// size, the file is moved aside under a lock that the other writers respect;
// a writer that finds its file moved aside reopens the new one. No line is
// lost to a rotation, at worst the file runs a line past its size.
class LogFile {
 public:
  // Opens folder/name for appending, making the folder (owner-only) if it is
  // missing. When that fails, ok() is false and error() says why; append()
  // then keeps trying, silently, in case the folder comes back.
  LogFile(std::filesystem::path folder, std::string name, Rotation rotation = {});
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::filesystem::path& path() const { return path_; }

  // Appends "<time stamp> <text>\n". Never throws; false when the line could
  // not be written. Safe to call from several threads.
  bool append(std::string_view text) noexcept;
  // Appends each of `texts` as a line of its own, all with one time stamp and
  // in one write, for a writer with many lines at once.
  bool append_lines(std::span<const std::string_view> texts) noexcept;

 private:
  bool open_current();
  bool still_current() const;
  void rotate();
  std::filesystem::path moved_aside(unsigned generation) const;

  std::filesystem::path folder_;
  std::filesystem::path path_;
  Rotation rotation_;
  std::string error_;
  std::mutex mutex_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// "2026-03-04T05:06:07.089Z" for the current time.
std::string utc_time_stamp();

}  // namespace keelory::logging
