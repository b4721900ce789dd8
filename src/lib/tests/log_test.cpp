/*
 * Tests the logger. It checks the "[keelory] " prefix and single line feed on stdout or stderr,
 * escaped quoting of paths, and the mirroring of lines into a timestamped log file. It also checks
 * the fall back to terminal-only logging when that file cannot be opened, and survival of writes
 * to broken or closed streams. The file sink is process-wide state set by open_log_file and
 * cleared by close_log_file, so the fixture closes it after each test. fork, pipe and mkdtemp make
 * this file POSIX-only.
 */
#include "log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace keelory_ai_desktop_lib {
namespace {

TEST(Log, LinesCarryThePrefixAndOneLineFeed) {
  testing::internal::CaptureStdout();
  log_line(LogStream::standard_output, "Shutting down API server\u2026");
  // Non-ASCII text passes through as its UTF-8 bytes, unchanged.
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

class LogFileSink : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keelory-host-log-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    // The sink is closed before the folder is removed, so a later test does not keep writing into
    // a deleted file.
    close_log_file();
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_;
};

TEST_F(LogFileSink, LinesGoToTheTerminalAndTheFile) {
  const auto folder = root_ / "Keelory" / "logs";
  // Neither Keelory nor logs exists yet, so opening must create the folders.
  ASSERT_TRUE(open_log_file(folder, "keelory-ai-desktop.log"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  log_line(LogStream::standard_output, "API ready on port 8000");
  log_line(LogStream::standard_error, "API executable not found at \"/x\"");
  // log_file_line reaches only the file, never the captured terminal, yet still carries the
  // prefix.
  log_file_line("keelory-ai-desktop 0.1.0 started (pid 1)");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[keelory] API ready on port 8000\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[keelory] API executable not found at \"/x\"\n");

  std::ifstream in(folder / "keelory-ai-desktop.log");
  std::vector<std::string> texts;
  // Each file line starts with a UTC timestamp to the millisecond, ending in Z, then a space.
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, stamped)) << line;
    texts.push_back(match[1]);
  }
  EXPECT_EQ(texts,
            (std::vector<std::string>{"[keelory] API ready on port 8000",
                                      "[keelory] API executable not found at \"/x\"",
                                      "[keelory] keelory-ai-desktop 0.1.0 started (pid 1)"}));
}

TEST_F(LogFileSink, AFolderThatCannotBeWrittenCostsOneLineAndNothingElse) {
  // A regular file standing where a folder is needed makes the open fail with "Not a directory".
  std::ofstream(root_ / "a-file") << "x";
  const auto blocked = root_ / "a-file" / "logs";
  struct Case {
    std::optional<std::filesystem::path> folder;
    std::string line;
  };
  // Either failure costs exactly one stderr line, and later lines still reach stdout unharmed.
  const Case cases[] = {
      {blocked, "[keelory] Could not open the log file \"" +
                    (blocked / "keelory-ai-desktop.log").string() +
                    "\": Not a directory; logging to the terminal only\n"},
      {std::nullopt,
       "[keelory] Could not open the log file: neither XDG_STATE_HOME nor HOME is set; logging "
       "to the terminal only\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(open_log_file(c.folder, "keelory-ai-desktop.log"));
    log_line(LogStream::standard_output, "API ready on port 8000");
    log_line(LogStream::standard_output, "Shutting down API server\u2026");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[keelory] API ready on port 8000\n[keelory] Shutting down API server\u2026\n");
  }
}

// Runs `body` in a child process and returns its wait status.
template <class F>
int in_child(F body) {
  const pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips atexit handlers and stdio flushing, so the child does not run gtest's teardown a
    // second time.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(Log, WritingToABrokenOrClosedStreamNeitherFailsNorKills) {
  // With the pipe's read end closed, a write would raise SIGPIPE by default. The test passes only
  // if log_line does not let that kill the process, or let a failed write change the exit status.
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
    // Writes to closed descriptors fail, and the child must still exit with status 0.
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
