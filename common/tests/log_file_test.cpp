/*
 * Tests the POSIX LogFile in a fresh temporary folder per test. They cover the line format and
 * owner-only modes, rotation by size, two objects and three processes sharing one file across
 * rotations, refusals of unusable folders and files, and re-making a removed folder. One test
 * covers the default log folder taken from the environment. The texts helper reads moved-aside
 * files from oldest to newest, then the current file, and strips each stamp, so kept lines can be
 * compared with written ones.
 */
#include "common/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace keelory::logging {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keelory-log-file-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the new folder's path.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  static std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The text after the time stamp of every line, oldest file first.
  static std::vector<std::string> texts(const fs::path& log, unsigned kept) {
    std::vector<std::string> all;
    // A missing generation adds no lines because its ifstream fails to open. With kept 0 the loop
    // does not run and only the current file is read.
    for (unsigned generation = kept; generation >= 1; --generation) {
      for (auto& line : lines_of(log.string() + "." + std::to_string(generation))) {
        // The stamp holds no space, so everything after the first space is the text as written.
        all.push_back(line.substr(line.find(' ') + 1));
      }
    }
    for (auto& line : lines_of(log)) all.push_back(line.substr(line.find(' ') + 1));
    return all;
  }

  fs::path root_;
};

TEST_F(LogFileTest, MakesAPrivateFolderAndStampsEachLine) {
  const fs::path folder = root_ / "state" / "Keelory" / "logs";
  LogFile log(folder, "host.log");
  ASSERT_TRUE(log.ok()) << log.error();
  EXPECT_TRUE(log.append("[keelory] API ready on port 8000"));
  EXPECT_TRUE(log.append("[keelory] Shutting down API server\u2026"));
  const std::vector<std::string_view> several = {"[keelory-api] GET /health 200",
                                                 "[keelory-api] GET /settings/ 200"};
  EXPECT_TRUE(log.append_lines(several));

  const auto lines = lines_of(folder / "host.log");
  ASSERT_EQ(lines.size(), 4u);
  const std::regex stamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, stamped)) << lines[0];
  EXPECT_EQ(match[1], "[keelory] API ready on port 8000");
  ASSERT_TRUE(std::regex_match(lines[1], match, stamped)) << lines[1];
  EXPECT_EQ(match[1], "[keelory] Shutting down API server\u2026");
  for (std::size_t i = 0; i < several.size(); ++i) {
    ASSERT_TRUE(std::regex_match(lines[2 + i], match, stamped)) << lines[2 + i];
    EXPECT_EQ(match[1].str(), several[i]);
  }

  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((folder / "host.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogFileTest, RotatesBySizeKeepingTheNewestFiles) {
  // Each line is about 47 bytes (24-byte stamp, space, up to 21 bytes of text, newline), so a
  // 400-byte file holds at most eight lines. Sixty lines rotate many times and drop the oldest
  // files.
  const Rotation rotation{.max_bytes = 400, .kept_files = 2};
  LogFile log(root_, "api.log", rotation);
  ASSERT_TRUE(log.ok()) << log.error();
  std::vector<std::string> written;
  for (int i = 0; i < 60; ++i) {
    written.push_back("GET /documents/" + std::to_string(i) + " 200");
    ASSERT_TRUE(log.append(written.back()));
  }

  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_)) {
    names.insert(entry.path().filename().string());
    // Rotation happens before a write would pass max_bytes, and every line is far below 400, so no
    // file may exceed it.
    EXPECT_LE(fs::file_size(entry.path()), rotation.max_bytes) << entry.path();
  }
  EXPECT_EQ(names, (std::set<std::string>{"api.log", "api.log.1", "api.log.2"}));
  // What is kept is the newest stretch of lines, in order, with none missing.
  const auto kept = texts(root_ / "api.log", rotation.kept_files);
  ASSERT_FALSE(kept.empty());
  // Keeping fewer lines than were written shows that old files were dropped. Matching the tail of
  // written shows that the kept lines are the newest, in order and with none missing.
  ASSERT_LT(kept.size(), written.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), written.end() - kept.size()));
}

TEST_F(LogFileTest, AWriterWhoseFileWasMovedAsideFollowsToTheNewOne) {
  // With 50 generations nothing is dropped, so both writers' lines must appear in exactly the
  // written order even as each object follows the file the other moved aside.
  const Rotation rotation{.max_bytes = 200, .kept_files = 50};
  LogFile first(root_, "api.log", rotation);
  LogFile second(root_, "api.log", rotation);
  std::vector<std::string> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back((i % 2 ? "second " : "first ") + std::to_string(i));
    ASSERT_TRUE((i % 2 ? second : first).append(written.back()));
  }
  EXPECT_EQ(texts(root_ / "api.log", rotation.kept_files), written);
}

TEST_F(LogFileTest, SeveralProcessesWritingAtOnceLoseNoLine) {
  const Rotation rotation{.max_bytes = 2000, .kept_files = 200};
  constexpr int kWriters = 3;
  constexpr int kLines = 300;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    // These are separate processes, so only O_APPEND and the flock in rotate keep the writers
    // apart, not mutex_.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      LogFile log(root_, "api.log", rotation);
      bool all = log.ok();
      for (int i = 0; i < kLines; ++i) {
        // append is called first, so one failure does not skip the remaining lines.
        all = log.append("writer " + std::to_string(w) + " line " + std::to_string(i)) && all;
      }
      ::_exit(all ? 0 : 1);
    }
    writers.push_back(pid);
  }
  for (const pid_t pid : writers) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const auto kept = texts(root_ / "api.log", rotation.kept_files);
  // With 200 generations kept nothing is dropped, so the count shows that no line was lost and the
  // set size shows that none was written twice.
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(kWriters * kLines));
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), kept.size());
  // Each writer's own lines stay in the order it wrote them.
  for (int w = 0; w < kWriters; ++w) {
    int next = 0;
    for (const auto& text : kept) {
      if (text.starts_with("writer " + std::to_string(w) + " ")) {
        EXPECT_EQ(text, "writer " + std::to_string(w) + " line " + std::to_string(next++));
      }
    }
  }
}

TEST_F(LogFileTest, AFolderOrFileThatCannotBeWrittenIsReportedAndNothingFails) {
  std::ofstream(root_ / "a-file") << "x";
  // The fifo meets the regular-file check, and the dangling link meets O_NOFOLLOW; the link's
  // target must never be created.
  ASSERT_EQ(::mkfifo((root_ / "pipe.log").c_str(), 0600), 0);
  fs::create_symlink(root_ / "elsewhere.log", root_ / "link.log");
  struct Case {
    const char* what;
    fs::path folder;
    std::string name;
  };
  const Case cases[] = {
      {"folder below a file", root_ / "a-file" / "logs", "host.log"},
      {"folder is a file", root_ / "a-file", "host.log"},
      {"log is a pipe", root_, "pipe.log"},
      {"log is a link", root_, "link.log"},
  };
  for (const auto& c : cases) {
    LogFile log(c.folder, c.name);
    EXPECT_FALSE(log.ok()) << c.what;
    EXPECT_FALSE(log.error().empty()) << c.what;
    // append retries the folder and the open each time, yet each of these cases still fails.
    EXPECT_FALSE(log.append("[keelory] API ready on port 8000")) << c.what;
  }
  EXPECT_FALSE(fs::exists(root_ / "elsewhere.log"));
}

TEST_F(LogFileTest, AFolderRemovedWhileRunningIsMadeAgain) {
  LogFile log(root_ / "logs", "host.log");
  ASSERT_TRUE(log.append("before"));
  fs::remove_all(root_ / "logs");
  ASSERT_TRUE(log.append("after"));
  // texts with kept 0 reads only host.log, which must hold just the line written after the folder
  // was made again.
  EXPECT_EQ(texts(root_ / "logs" / "host.log", 0), std::vector<std::string>{"after"});
}

TEST(LogFolder, FollowsTheStateFolderConvention) {
  // The values are copied into strings before setenv can change what getenv returned, and they are
  // restored at the end for later tests.
  const char* saved_state = std::getenv("XDG_STATE_HOME");
  const char* saved_home = std::getenv("HOME");
  const std::string state = saved_state ? saved_state : "";
  const std::string home = saved_home ? saved_home : "";
  struct Case {
    const char* state;
    const char* home;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"/s", "/h", fs::path("/s/Keelory/logs")},
      {"", "/h", fs::path("/h/.local/state/Keelory/logs")},
      {nullptr, "/h", fs::path("/h/.local/state/Keelory/logs")},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty XDG_STATE_HOME counts as unset and falls back to HOME.
    c.state ? ::setenv("XDG_STATE_HOME", c.state, 1) : ::unsetenv("XDG_STATE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(default_log_folder(), c.expected) << (c.state ? c.state : "(unset)");
  }
  saved_state ? ::setenv("XDG_STATE_HOME", state.c_str(), 1) : ::unsetenv("XDG_STATE_HOME");
  saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace keelory::logging
