#pragma once

#include <string>
#include <vector>

namespace keelory::server {

// While one is alive, the lines its thread logs through log_line() are held
// back and written when it ends, with one write to standard error and one to
// the log file: for a thread that logs many lines in quick succession (the
// event loop's access lines, one per request). A batch inside another leaves
// its lines to the outer one; other threads' lines are written at once.
class LogBatch {
 public:
  LogBatch();
  ~LogBatch();
  LogBatch(const LogBatch&) = delete;
  LogBatch& operator=(const LogBatch&) = delete;

 private:
  std::vector<std::string> lines_;
};

}  // namespace keelory::server
