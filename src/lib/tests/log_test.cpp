#include "log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace keelory_ai_desktop_lib {
namespace {

TEST(Log, LinesCarryThePrefixAndOneLineFeed) {
  testing::internal::CaptureStdout();
  log_line(LogStream::standard_output, "Shutting down API server\u2026");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[keelory] Shutting down API server\xe2\x80\xa6\n");
  testing::internal::CaptureStderr();
  log_line(LogStream::standard_error, "x \u2014 y");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[keelory] x \xe2\x80\x94 y\n");
}

TEST(Log, QuotesPathsWithEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/keelory/keelory-api/keelory-api", "\"/opt/keelory/keelory-api/keelory-api\""},
      {"C:\\Program Files\\Keelory", "\"C:\\\\Program Files\\\\Keelory\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\nb\tc", "\"a\\nb\\tc\""},
      {"bell\x07", "\"bell\\u{7}\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\\xFF\""},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(quoted_text(input), expected) << input;
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int in_child(F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Log, WritingToABrokenOrClosedStreamNeitherFailsNorKills) {
  const int broken_pipe = in_child([] {
    int fds[2];
    if (pipe(fds) != 0) _exit(2);
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    log_line(LogStream::standard_output, "API server started (pid 1)");
    log_line(LogStream::standard_error, "Failed to start API: x");
  });
  EXPECT_TRUE(WIFEXITED(broken_pipe)) << "killed by signal " << WTERMSIG(broken_pipe);
  EXPECT_EQ(WEXITSTATUS(broken_pipe), 0);

  const int closed = in_child([] {
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    log_line(LogStream::standard_output, "API ready on port 8000");
    log_line(LogStream::standard_error, "API executable not found at \"x\"");
  });
  EXPECT_TRUE(WIFEXITED(closed));
  EXPECT_EQ(WEXITSTATUS(closed), 0);
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
