#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/log_file.h"

namespace keelory::logging {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// mkdir -p with owner-only folders; existing folders keep their mode.
std::string make_folders(const fs::path& folder) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return std::strerror(errno);
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return std::strerror(ENOTDIR);
  return {};
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<fs::path> default_log_folder() {
  if (auto state = non_empty_env("XDG_STATE_HOME")) return fs::path(*state) / "Keelory" / "logs";
  if (auto home = non_empty_env("HOME")) {
    return fs::path(*home) / ".local" / "state" / "Keelory" / "logs";
  }
  return std::nullopt;
}

std::string utc_time_stamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
  return text;
}

LogFile::LogFile(fs::path folder, std::string name, Rotation rotation)
    : folder_(std::move(folder)), path_(folder_ / name), rotation_(rotation) {
  std::lock_guard lock(mutex_);
  if (std::string failure = make_folders(folder_); !failure.empty()) {
    error_ = std::move(failure);
    return;
  }
  if (!open_current()) error_ = std::strerror(errno);
}

LogFile::~LogFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Opens the file at path_ for appending. Refuses anything but a regular file:
// a link could send the lines elsewhere, and a pipe would block the writer.
bool LogFile::open_current() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  const int fd = ::open(path_.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
  fd_ = fd;
  return true;
}

// Whether path_ still names the file this writer has open (another writer may
// have moved it aside).
bool LogFile::still_current() const {
  struct stat open_file {};
  struct stat named {};
  return fd_ >= 0 && ::fstat(fd_, &open_file) == 0 && ::stat(path_.c_str(), &named) == 0 &&
         open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

fs::path LogFile::moved_aside(unsigned generation) const {
  fs::path name = path_;
  name += "." + std::to_string(generation);
  return name;
}

// Moves the file aside, NAME -> NAME.1 -> NAME.2 ..., dropping the oldest.
// The lock on the open file keeps two writers from rotating at once; the one
// that comes second finds the file already replaced and only reopens.
void LogFile::rotate() {
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (still_current()) {
    if (rotation_.kept_files == 0) {
      ::unlink(path_.c_str());
    } else {
      for (unsigned generation = rotation_.kept_files; generation > 1; --generation) {
        ::rename(moved_aside(generation - 1).c_str(), moved_aside(generation).c_str());
      }
      ::rename(path_.c_str(), moved_aside(1).c_str());
    }
  }
  ::flock(fd_, LOCK_UN);
  open_current();
}

bool LogFile::append(std::string_view text) noexcept { return append_lines({&text, 1}); }

bool LogFile::append_lines(std::span<const std::string_view> texts) noexcept {
  try {
    const std::string stamp = utc_time_stamp();
    std::string line;  // every line, as one write
    for (const auto text : texts) line.append(stamp).append(" ").append(text).push_back('\n');
    if (line.empty()) return true;

    std::lock_guard lock(mutex_);
    if (!still_current()) {
      // Moved aside by another writer, removed, or never opened.
      if (make_folders(folder_).empty()) open_current();
      if (fd_ < 0) return false;
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0 && info.st_size > 0 &&
        static_cast<std::uintmax_t>(info.st_size) + line.size() > rotation_.max_bytes) {
      rotate();
      if (fd_ < 0) return false;
    }
    return write_all(fd_, line);
  } catch (...) {
    return false;  // out of memory for the line: it is dropped
  }
}

}  // namespace keelory::logging
