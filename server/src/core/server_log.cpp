/*
 * Writes log lines to standard error and, once open_log_file succeeds, to a rotating log file too,
 * all under one mutex so that lines never interleave. A LogBatch points the thread-local
 * held_lines at its vector; log_line then queues lines instead of writing them, and the batch's
 * destructor writes the queue in one block.
 */
#include "core/server_log.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/log_file.h"
#include "core/log_batch.h"

namespace keelory::server {

namespace {

constexpr std::string_view kLogFileName = "keelory-api.log";

// Function-local statics are built on first use, so logging depends on no order among static
// initializers.
std::mutex& log_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Guarded by log_mutex().
std::unique_ptr<logging::LogFile>& log_file() {
  static std::unique_ptr<logging::LogFile> file;
  return file;
}

std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes become "\xNN", so a newline is written as "\x0A" and cannot split the line;
    // bytes from 0x80 up pass through unchanged.
    if (byte < 0x20 || byte == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

void write_stderr(std::string_view line) {
  std::size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

// The lines this thread holds back, while a LogBatch is alive on it.
thread_local std::vector<std::string>* held_lines = nullptr;

void write_lines(const std::vector<std::string>& lines) {
  // The block and the views are built before the lock is taken, so the lock covers only the two
  // writes. The views point into `lines` and do not outlive it.
  std::string block;
  std::vector<std::string_view> views;
  views.reserve(lines.size());
  for (const auto& line : lines) {
    block.append(line).push_back('\n');
    views.push_back(line);
  }
  std::lock_guard lock(log_mutex());
  write_stderr(block);
  if (log_file()) log_file()->append_lines(views);
}

}  // namespace

void log_line(std::string_view text) {
  std::string line = "[keelory-api] ";
  line += escaped(text);
  if (held_lines != nullptr) {
    held_lines->push_back(std::move(line));
    return;
  }
  std::lock_guard lock(log_mutex());
  write_stderr(line + "\n");
  if (log_file()) log_file()->append(line);
}

LogBatch::LogBatch() {
  // A batch inside another writes with the outer one.
  if (held_lines == nullptr) held_lines = &lines_;
}

LogBatch::~LogBatch() {
  // Only the batch that set held_lines writes the lines; an inner batch returns here, and its
  // lines stay with the outer one.
  if (held_lines != &lines_) return;
  held_lines = nullptr;
  if (!lines_.empty()) write_lines(lines_);
}

bool open_log_file(const std::optional<std::filesystem::path>& folder) {
  if (!folder) {
    log_line(
        "cannot open the log file: neither XDG_STATE_HOME nor HOME is set; logging to standard "
        "error only");
    return false;
  }
  auto file = std::make_unique<logging::LogFile>(*folder, std::string(kLogFileName));
  if (!file->ok()) {
    log_line("cannot open the log file " + file->path().string() + ": " + file->error() +
             "; logging to standard error only");
    return false;
  }
  std::lock_guard lock(log_mutex());
  log_file() = std::move(file);
  return true;
}

std::string loggable_reason(const std::exception& error) {
  // Keeps only the parser's error id and byte offset, e.g. "malformed JSON (parse error 101 at
  // byte 7)".
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error)) {
    return "malformed JSON (parse error " + std::to_string(parse->id) + " at byte " +
           std::to_string(parse->byte) + ")";
  }
  return error.what();
}

}  // namespace keelory::server
