#include "supervisor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "platform/loopback.h"

namespace keelory_ai_desktop_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A socket listening on 127.0.0.1:port for as long as it lives.
class Listener {
 public:
  // Close-on-exec, so the servers the tests start do not hold it too.
  explicit Listener(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::listen(fd_, 16) == 0;
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  bool ok_ = false;
};

// Eleven consecutive loopback ports on which nothing listens: ten fallback
// ports and one more for the port file.
std::uint16_t free_port_block() {
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto base = static_cast<std::uint16_t>(20000 + random() % 30000);
    bool all_free = true;
    for (std::uint16_t i = 0; i <= kFallbackPortCount && all_free; ++i) {
      all_free = !platform::can_connect_loopback(static_cast<std::uint16_t>(base + i)) &&
                 Listener(static_cast<std::uint16_t>(base + i)).ok();
    }
    if (all_free) return base;
  }
  ADD_FAILURE() << "no free block of loopback ports";
  return 0;
}

class FakeApp : public AppHandle {
 public:
  Result<fs::path> resource_dir() const override {
    if (!resource_error.empty()) return Result<fs::path>::failure(resource_error);
    return Result<fs::path>::success(resource);
  }
  ApiProcess& api_process() override { return process; }
  void keep_ui_from_local_api() override { kept_from_local_api = true; }

  fs::path resource;
  std::string resource_error;
  ApiProcess process;
  bool kept_from_local_api = false;
};

class Supervisor : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/keelory-supervisor-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    app_.resource = root_ / "resources";
    fs::create_directories(app_.resource / "keelory-api");
    port_file_ = root_ / "api.port";
    base_ = free_port_block();
    options_.time_limit = 5s;
    options_.pause = 50ms;
    options_.first_fallback_port = base_;
    options_.ui_port = base_;
    options_.port_file_location = [this] { return std::optional<fs::path>(port_file_); };
    for (const char* name :
         {"FAKE_API_PORT", "FAKE_API_DELAY_MS", "FAKE_API_NEVER", "FAKE_API_REPORT"}) {
      ::unsetenv(name);
    }
  }
  void TearDown() override {
    app_.process.take([](platform::ChildProcess& child) { child.terminate(); });
    fs::remove_all(root_);
  }

  void install_fake_server() {
    fs::create_symlink(KEELORY_FAKE_API, app_.resource / "keelory-api" / "keelory-api");
  }
  void write_port_file(const std::string& content) {
    std::ofstream(port_file_, std::ios::binary | std::ios::trunc) << content;
  }
  std::uint16_t port(int offset) const { return static_cast<std::uint16_t>(base_ + offset); }

  struct Output {
    std::string out, err;
  };
  template <class F>
  Output capture(F&& body) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    body();
    Output output;
    output.out = testing::internal::GetCapturedStdout();
    output.err = testing::internal::GetCapturedStderr();
    return output;
  }

  fs::path root_;
  fs::path port_file_;
  std::uint16_t base_ = 0;
  WaitOptions options_;
  FakeApp app_;
};

TEST_F(Supervisor, PortFileIsTriedFirstAndOnlyInItsAllowedForm) {
  Listener named(port(kFallbackPortCount));  // the port file's port, outside the fallbacks
  Listener fallback(port(3));
  ASSERT_TRUE(named.ok() && fallback.ok());
  const std::string p = std::to_string(port(kFallbackPortCount));
  struct Case {
    std::string content;
    std::uint16_t expected;
  };
  const Case cases[] = {
      {" " + p + " \n", port(kFallbackPortCount)},
      {"+" + p, port(kFallbackPortCount)},
      {"-1", port(3)},
      {"65536", port(3)},
      {p + "x", port(3)},
      {"", port(3)},
      {"\xfe" + p, port(3)},
      {"0", port(3)},  // port 0 is attempted, fails, and the fallbacks follow
  };
  for (const auto& c : cases) {
    write_port_file(c.content);
    EXPECT_EQ(wait_for_api(options_), c.expected) << "port file: \"" << c.content << "\"";
  }
  fs::remove(port_file_);
  EXPECT_EQ(wait_for_api(options_), port(3)) << "no port file";
}

TEST_F(Supervisor, FallbackPortsAreTriedInAscendingOrder) {
  Listener only(port(5));
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(wait_for_api(options_), port(5));
  Listener lower(port(1));
  EXPECT_EQ(wait_for_api(options_), port(1));
}

TEST_F(Supervisor, StartsTheServerAndWaitsUntilItListens) {
  install_fake_server();
  ::setenv("FAKE_API_PORT", std::to_string(port(0)).c_str(), 1);
  ::setenv("FAKE_API_DELAY_MS", "700", 1);
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_EQ(output.err, "");
  const std::string started = "[keelory] API server started (pid ";
  ASSERT_TRUE(output.out.starts_with(started)) << output.out;
  EXPECT_TRUE(
      output.out.ends_with(")\n[keelory] API ready on port " + std::to_string(port(0)) + "\n"))
      << output.out;
  EXPECT_FALSE(app_.process.empty());
  EXPECT_TRUE(platform::can_connect_loopback(port(0)));
}

TEST_F(Supervisor, OnlyAPortOnWhichItsOwnServerListensCounts) {
  install_fake_server();
  Listener stale_server(port(kFallbackPortCount));  // named by a port file left behind
  Listener other_program(port(1));
  ASSERT_TRUE(stale_server.ok() && other_program.ok());
  write_port_file(std::to_string(port(kFallbackPortCount)) + "\n");
  ::setenv("FAKE_API_PORT", std::to_string(port(3)).c_str(), 1);
  ::setenv("FAKE_API_DELAY_MS", "300", 1);
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_TRUE(output.out.ends_with("[keelory] API ready on port " + std::to_string(port(3)) + "\n"))
      << output.out;
  EXPECT_EQ(output.err, "");
  EXPECT_FALSE(app_.kept_from_local_api);
}

TEST_F(Supervisor, AServerThatEndsEndsTheWaitAndAStandInOnTheUiPortIsRefused) {
  install_fake_server();
  for (const bool stand_in_on_ui_port : {true, false}) {
    SCOPED_TRACE(stand_in_on_ui_port ? "stand-in on the UI's port" : "nothing on the UI's port");
    app_.kept_from_local_api = false;
    // The server's port is taken, so it ends at once (status 3).
    const std::uint16_t taken = stand_in_on_ui_port ? port(0) : port(5);
    Listener holder(taken);
    ASSERT_TRUE(holder.ok());
    write_port_file(std::to_string(taken));
    ::setenv("FAKE_API_PORT", std::to_string(taken).c_str(), 1);

    const auto output = capture([&] { start_api_server(app_, options_); });
    EXPECT_TRUE(output.out.starts_with("[keelory] API server started (pid ")) << output.out;
    EXPECT_EQ(output.out.find("API ready"), std::string::npos) << output.out;
    const std::string ended = "[keelory] API server ended before it was ready (exit status 3)\n";
    if (stand_in_on_ui_port) {
      EXPECT_TRUE(output.err.starts_with(ended + "[keelory] Port " + std::to_string(port(0)) +
                                         " is held by a program (pid " +
                                         std::to_string(::getpid()) + ", \""))
          << output.err;
      EXPECT_TRUE(output.err.ends_with(
          "that this copy did not start; the window will not use it. End that program and "
          "start the application again\n"))
          << output.err;
    } else {
      EXPECT_EQ(output.err, ended);
    }
    EXPECT_EQ(app_.kept_from_local_api, stand_in_on_ui_port);
    app_.process.take([](platform::ChildProcess&) {});
  }
}

TEST_F(Supervisor, TimesOutWithOneLineAndReports8000) {
  install_fake_server();
  ::setenv("FAKE_API_NEVER", "1", 1);
  options_.time_limit = 1s;
  const auto began = std::chrono::steady_clock::now();
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_EQ(output.err,
            "[keelory] API did not become ready within 1s \xe2\x80\x94 continuing anyway\n");
  EXPECT_TRUE(output.out.ends_with("[keelory] API ready on port 8000\n")) << output.out;
  EXPECT_FALSE(app_.process.empty()) << "the server is kept and stopped at exit";
}

TEST_F(Supervisor, ServerRunsInItsFolderWithItsFoldersFirstOnPath) {
  install_fake_server();
  const fs::path folder = app_.resource / "keelory-api";
  const fs::path report = root_ / "report";
  ::setenv("FAKE_API_PORT", std::to_string(port(0)).c_str(), 1);
  ::setenv("FAKE_API_REPORT", report.c_str(), 1);
  const char* saved = std::getenv("PATH");
  const std::string saved_path = saved ? saved : "";

  struct Case {
    std::optional<std::string> host_path;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, folder.string() + ":" + (folder / "_internal").string() + ":"},
      {"/usr/bin:/bin", folder.string() + ":" + (folder / "_internal").string() + ":/usr/bin:/bin"},
  };
  for (const auto& c : cases) {
    fs::remove(report);
    if (c.host_path)
      ::setenv("PATH", c.host_path->c_str(), 1);
    else
      ::unsetenv("PATH");
    capture([&] { start_api_server(app_, options_); });
    ::setenv("PATH", saved_path.c_str(), 1);
    for (int i = 0; i < 100 && !fs::exists(report); ++i) std::this_thread::sleep_for(20ms);
    std::ifstream in(report);
    std::string cwd, path;
    std::getline(in, cwd);
    std::getline(in, path);
    EXPECT_EQ(fs::path(cwd), fs::canonical(folder));
    EXPECT_EQ(path, c.expected);
    capture([&] { stop_api_server(app_); });
  }
}

TEST_F(Supervisor, MissingExecutableLogsOnceAndStartsNothing) {
  const auto began = std::chrono::steady_clock::now();
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "no wait without a server";
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "[keelory] API executable not found at \"" +
                            (app_.resource / "keelory-api" / "keelory-api").string() + "\"\n");
  EXPECT_TRUE(app_.process.empty());
  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out, "")
      << "no shut-down line without a server";
}

TEST_F(Supervisor, RefusedLaunchAndUnknownResourceFolderAreLogged) {
  std::ofstream(app_.resource / "keelory-api" / "keelory-api") << "not a program";
  fs::permissions(app_.resource / "keelory-api" / "keelory-api", fs::perms::owner_read);
  auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_EQ(output.err, "[keelory] Failed to start API: Permission denied (os error 13)\n");
  EXPECT_TRUE(app_.process.empty());

  app_.resource_error = "no executable path";
  output = capture([&] { start_api_server(app_, options_); });
  EXPECT_EQ(output.err, "[keelory] Could not resolve resource dir: no executable path\n");
}

TEST_F(Supervisor, StopEndsTheServerOnceWithoutWaiting) {
  install_fake_server();
  ::setenv("FAKE_API_PORT", std::to_string(port(0)).c_str(), 1);
  const auto started = capture([&] { start_api_server(app_, options_); });
  const auto pid_text = started.out.substr(started.out.find("(pid ") + 5);
  const pid_t pid = std::stoi(pid_text);

  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out,
            "[keelory] Shutting down API server\xe2\x80\xa6\n");
  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out, "") << "the line is written once";
  EXPECT_TRUE(app_.process.empty());

  int status = 0;
  const pid_t reaped = ::waitpid(pid, &status, 0);
  if (reaped == pid) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  } else {
    EXPECT_EQ(errno, ECHILD) << "already reaped when the handle was let go";
  }
  EXPECT_NE(::kill(pid, 0), 0) << "the server is gone";
}

TEST_F(Supervisor, AServerDoesNotOutliveAHostThatDiesWithoutStoppingIt) {
  install_fake_server();
  ::setenv("FAKE_API_PORT", std::to_string(port(0)).c_str(), 1);
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The host: starts its server, tells the test which it is, and dies.
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  if (host == 0) {
    ::close(report[0]);
    FakeApp app;
    app.resource = app_.resource;
    start_api_server(app, options_);
    app.process.take([&](platform::ChildProcess& child) {
      const unsigned long id = child.id();
      (void)!::write(report[1], &id, sizeof id);
    });
    ::_exit(0);
  }
  ::close(report[1]);
  unsigned long server = 0;
  const bool reported = ::read(report[0], &server, sizeof server) == sizeof server;
  ::close(report[0]);
  ::waitpid(host, nullptr, 0);
  ASSERT_TRUE(reported);
  // The server, now nobody's child, ends on its own; it would otherwise stay
  // for two minutes.
  const auto runs = [server] {
    // An ended process its new parent has not reaped yet counts as ended.
    std::ifstream stat("/proc/" + std::to_string(server) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto state = text.rfind(") ");
    return state != std::string::npos && text[state + 2] != 'Z' && text[state + 2] != 'X';
  };
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !runs();
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "the server of a dead host still runs";
  if (!ended) ::kill(static_cast<pid_t>(server), SIGKILL);
}

TEST_F(Supervisor, StoppingAServerThatAlreadyEndedIsSilent) {
  install_fake_server();
  ::setenv("FAKE_API_PORT", std::to_string(port(0)).c_str(), 1);
  const auto started = capture([&] { start_api_server(app_, options_); });
  const pid_t pid = std::stoi(started.out.substr(started.out.find("(pid ") + 5));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const auto output = capture([&] { stop_api_server(app_); });
  EXPECT_EQ(output.out, "[keelory] Shutting down API server\xe2\x80\xa6\n");
  EXPECT_EQ(output.err, "");
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
