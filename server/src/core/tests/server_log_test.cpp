/*
 * Checks that a LogBatch holds the log_line output of its own thread until the outermost batch
 * ends, keeps those lines in order, lets another thread write at once, and escapes a newline
 * inside a line.
 */
#include "core/log_batch.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/server_log.h"

namespace keelory::server {
namespace {

TEST(LogBatch, HoldsItsThreadsLinesUntilItEndsAndKeepsTheirOrder) {
  testing::internal::CaptureStderr();
  {
    const LogBatch batch;
    log_line("GET /health 200");
    {
      const LogBatch inner;  // ends without writing: the outer batch writes
      log_line("GET /settings/ 200");
    }
    // This thread is outside the batch, so its line is written first.
    std::thread([] { log_line("another thread's line"); }).join();
    log_line("bad\nline");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[keelory-api] another thread's line\n"
            "[keelory-api] GET /health 200\n"
            "[keelory-api] GET /settings/ 200\n"
            "[keelory-api] bad\\x0Aline\n");
}

}  // namespace
}  // namespace keelory::server
