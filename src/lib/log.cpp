/*
 * Sends host log lines to the console and, once open_log_file has installed one, to a shared
 * rotating log file. One process-wide sink, guarded by its mutex, holds the file. log_line writes
 * to the console first and the file second, so console output does not depend on the file.
 * open_log_file drops any earlier file before trying a new one, and quoted_text renders any bytes
 * readably for messages.
 */
#include "log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "common/log_file.h"
#include "platform/console.h"
#include "utf8.h"

namespace keelory_ai_desktop_lib {

namespace {

constexpr std::string_view kPrefix = "[keelory] ";

struct FileSink {
  std::mutex mutex;
  std::unique_ptr<keelory::logging::LogFile> file;
};

// A function-local static is built on first use, so logging works whatever order the calls come
// in.
FileSink& file_sink() {
  static FileSink sink;
  return sink;
}

void write_to_file(std::string_view text) {
  FileSink& sink = file_sink();
  std::lock_guard lock(sink.mutex);
  // With no open file the text is dropped here. log_line has already sent it to the console.
  if (!sink.file) return;
  // Unlike the console line, no newline is appended here.
  std::string line(kPrefix);
  line.append(text);
  sink.file->append(line);
}

}  // namespace

void log_line(LogStream stream, std::string_view text) {
  std::string line;
  // The +1 is room for the trailing newline.
  line.reserve(text.size() + kPrefix.size() + 1);
  line.append(kPrefix).append(text).push_back('\n');
  platform::write_console(stream, line);
  write_to_file(text);
}

void log_file_line(std::string_view text) { write_to_file(text); }

bool open_log_file(const std::optional<std::filesystem::path>& folder, std::string_view name) {
  // Closing first means a failed open leaves no file at all, rather than the previous one.
  close_log_file();
  if (!folder) {
    log_line(LogStream::standard_error,
             "Could not open the log file: neither XDG_STATE_HOME nor HOME is set; logging to "
             "the terminal only");
    return false;
  }
  // The file is opened before the sink's lock is taken. The failure paths call log_line, which
  // takes that same lock in write_to_file.
  auto file = std::make_unique<keelory::logging::LogFile>(*folder, std::string(name));
  if (!file->ok()) {
    log_line(LogStream::standard_error, "Could not open the log file " +
                                            quoted_text(file->path().string()) + ": " +
                                            file->error() + "; logging to the terminal only");
    return false;
  }
  FileSink& sink = file_sink();
  std::lock_guard lock(sink.mutex);
  sink.file = std::move(file);
  return true;
}

bool open_log_file(std::string_view name) {
  return open_log_file(keelory::logging::default_log_folder(), name);
}

void close_log_file() {
  FileSink& sink = file_sink();
  std::lock_guard lock(sink.mutex);
  sink.file.reset();
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t c = 0;
    // A byte the decoder rejects becomes a \xHH escape, so 0xFF gives "\xFF". Scanning then
    // resumes one byte later.
    if (!utf8::next_code_point(text, pos, c)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(text[pos]));
      out += escape;
      ++pos;
      continue;
    }
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          out += escape;
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace keelory_ai_desktop_lib
