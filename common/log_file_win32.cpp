/*
 * The Windows side of LogFile keeps the same line format and rotation as the POSIX side, but works
 * through a file handle. The handle is opened for appending only, so each WriteFile lands whole at
 * the end of the file. It is shared for reading, writing and deletion, so other writers and a
 * rotation's renames can go ahead while it stays open. append_lines checks, under the mutex, that
 * the handle still names path_ by comparing volume serial and file index, reopens when it does
 * not, and rotates before a write that would pass max_bytes.
 */
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "common/log_file.h"

namespace keelory::logging {

namespace fs = std::filesystem;

namespace {

// CreateFileW reports failure as INVALID_HANDLE_VALUE, while handle_ starts as null, so a handle
// counts as open only if it is neither.
bool valid(void* handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

// Nulling the handle lets open_current and the destructor both call this without closing twice.
void close(void*& handle) {
  if (valid(handle)) ::CloseHandle(handle);
  handle = nullptr;
}

std::string message_of(DWORD code) {
  return std::system_category().message(static_cast<int>(code));
}

std::string make_folders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return error.message();
  // A path that exists but is not a folder becomes an error message instead of an empty success.
  if (!fs::is_directory(folder, error)) return message_of(ERROR_DIRECTORY);
  return {};
}

// Identity of the file a handle or a path names: volume and file index.
bool same_file(HANDLE open, const fs::path& path) {
  // With no access rights and every share mode, looking up the identity neither blocks nor is
  // blocked by writers or a rename; a missing path counts as a different file.
  HANDLE named =
      ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!valid(named)) return false;
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  const bool same = ::GetFileInformationByHandle(open, &a) &&
                    ::GetFileInformationByHandle(named, &b) &&
                    a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                    a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
  ::CloseHandle(named);
  return same;
}

}  // namespace

std::optional<fs::path> default_log_folder() {
  const wchar_t* value = ::_wgetenv(L"LOCALAPPDATA");
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return fs::path(value) / "Keelory" / "logs";
}

std::string utc_time_stamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  ::gmtime_s(&parts, &seconds);
  char text[32];
  // strftime returns the length it wrote, so ".mmmZ" follows the seconds directly: 19 characters
  // plus 5 plus the terminator fit in 32.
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
  // This holds CreateFileW's code, or ERROR_INVALID_PARAMETER that open_current sets for a handle
  // that is not a disk file.
  if (!open_current()) error_ = message_of(::GetLastError());
}

LogFile::~LogFile() { close(handle_); }

// Appending only (each write lands at the end, whole), shared with the other
// writers and with a rotation that renames the file while it is open.
bool LogFile::open_current() {
  close(handle_);
  HANDLE file = ::CreateFileW(path_.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!valid(file)) return false;
  // Refuses pipes, consoles and other handles that are not disk files, so a write never lands
  // somewhere other than a log file.
  if (::GetFileType(file) != FILE_TYPE_DISK) {
    ::CloseHandle(file);
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  handle_ = file;
  return true;
}

bool LogFile::still_current() const { return valid(handle_) && same_file(handle_, path_); }

fs::path LogFile::moved_aside(unsigned generation) const {
  fs::path name = path_;
  name += "." + std::to_string(generation);
  return name;
}

void LogFile::rotate() {
  OVERLAPPED whole{};
  // This locks one byte at offset 0 exclusively and waits for another writer's lock. If the lock
  // fails, the renames still run.
  const bool locked = ::LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &whole) != 0;
  // This is rechecked under the lock, so a writer that waited while another rotated finds a new
  // file and only reopens.
  if (still_current()) {
    if (rotation_.kept_files == 0) {
      ::DeleteFileW(path_.c_str());
    } else {
      // With kept_files 3: NAME.2 to NAME.3, then NAME.1 to NAME.2, then NAME to NAME.1, each
      // replacing what was there. Going from the highest generation down moves every file before
      // it could be overwritten.
      for (unsigned generation = rotation_.kept_files; generation > 1; --generation) {
        ::MoveFileExW(moved_aside(generation - 1).c_str(), moved_aside(generation).c_str(),
                      MOVEFILE_REPLACE_EXISTING);
      }
      ::MoveFileExW(path_.c_str(), moved_aside(1).c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  if (locked) ::UnlockFileEx(handle_, 0, 1, 0, &whole);
  // After a rotation this creates a fresh empty file; on failure handle_ stays null and
  // append_lines returns false.
  open_current();
}

bool LogFile::append(std::string_view text) noexcept { return append_lines({&text, 1}); }

bool LogFile::append_lines(std::span<const std::string_view> texts) noexcept {
  try {
    const std::string stamp = utc_time_stamp();
    std::string line;  // every line, as one write
    // Two texts a and b give "T a\nT b\nT" with one stamp T; an empty span leaves line empty and
    // writes nothing.
    for (const auto text : texts) line.append(stamp).append(" ").append(text).push_back('\n');
    if (line.empty()) return true;

    std::lock_guard lock(mutex_);
    if (!still_current()) {
      if (make_folders(folder_).empty()) open_current();
      if (!valid(handle_)) return false;
    }
    LARGE_INTEGER size{};
    // An empty file never rotates, so a line longer than max_bytes is still written. With
    // max_bytes 400, size 380 and a 30-byte line, 410 > 400 and the file rotates.
    if (::GetFileSizeEx(handle_, &size) && size.QuadPart > 0 &&
        static_cast<std::uintmax_t>(size.QuadPart) + line.size() > rotation_.max_bytes) {
      rotate();
      if (!valid(handle_)) return false;
    }
    DWORD written = 0;
    // A short write counts as a failure.
    return ::WriteFile(handle_, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size();
  } catch (...) {
    return false;
  }
}

}  // namespace keelory::logging
