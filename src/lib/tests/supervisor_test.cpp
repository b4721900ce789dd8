#include "supervisor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "log.h"
#include "platform/listeners.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "test_platform.h"
#include "utf8.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace keelory_ai_desktop_lib {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Listener;

// Eleven consecutive loopback ports on which nothing listens: ten fallback
// ports and one more for the port file.
std::uint16_t free_port_block() {
  // Bases fall between 20000 and 49999, so the block above the base stays well below 65536.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto base = static_cast<std::uint16_t>(20000 + random() % 30000);
    bool all_free = true;
    // i runs from 0 to kFallbackPortCount inclusive, which is one port past the fallbacks. A port
    // counts as free only if nothing accepts a connection and this process can also bind it. The
    // first busy port rejects that base.
    for (std::uint16_t i = 0; i <= kFallbackPortCount && all_free; ++i) {
      all_free = !platform::can_connect_loopback(static_cast<std::uint16_t>(base + i)) &&
                 Listener(static_cast<std::uint16_t>(base + i)).ok();
    }
    if (all_free) return base;
  }
  ADD_FAILURE() << "no free block of loopback ports";
  // Returning zero after recording the failure lets the test go on, though its ports are then not
  // known to be free.
  return 0;
}

// Whether this system says which process holds a listening socket. Wine's TCP
// table names no owners, so there a stale server cannot be told from one's own.
bool socket_owners_known() {
  // The first port in 40000..40099 that this process can bind is used for the check; if none can
  // be bound, owners are treated as unknown.
  for (std::uint16_t port = 40000; port < 40100; ++port) {
    Listener listener(port);
    if (!listener.ok()) continue;
    const auto holder = platform::loopback_listener(port);
    // True only when the platform names a holder and that holder is this test process.
    return holder && holder->id == test::current_process_id();
  }
  return false;
}

constexpr std::string_view kNoSocketOwners =
    "skipped: this system (Wine) does not say which process holds a listening socket, so a "
    "server the host did not start cannot be told from its own here";

// Stands in for the host application. A non-empty resource_error makes resource_dir fail with that
// text. process is the handle the supervisor fills and the tests inspect. keep_ui_from_local_api
// only records that it was called.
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
    // A user folder with letters outside ASCII, as many have.
    root_ = test::make_temporary_folder("keelory-supervisor-J\xc3\xb8rgen-\xc3\x85sa");
    app_.resource = root_ / "resources";
    // keepory-api must exist because the server is installed there and the tests expect it to run
    // with that folder as its working directory.
    fs::create_directories(app_.resource / "keelory-api");
    port_file_ = root_ / "api.port";
    base_ = free_port_block();
    options_.time_limit = 5s;
    options_.pause = 50ms;
    // Fallbacks and the UI port both start at base_. So port(0) is the UI's port, and
    // port(kFallbackPortCount) lies just outside the probed fallbacks.
    options_.first_fallback_port = base_;
    options_.ui_port = base_;
    // A callable location keeps the supervisor away from the user's real configuration folder.
    options_.port_file_location = [this] { return std::optional<fs::path>(port_file_); };
    for (const char* name : {"FAKE_API_PORT", "FAKE_API_DELAY_MS", "FAKE_API_NEVER",
                             "FAKE_API_REPORT", "FAKE_API_STOP_REPORT", "FAKE_API_IGNORE_TERM"}) {
      test::set_environment(name, std::nullopt);
    }
  }
  void TearDown() override {
    // take passes the child, if there is one, to the lambda; terminating it frees its port and its
    // files before the folder is removed.
    app_.process.take([](platform::ChildProcess& child) { child.terminate(); });
    // Windows keeps an ended program's file in use a moment longer.
    std::error_code error;
    for (int attempt = 0;
         attempt < 100 && fs::remove_all(root_, error) == static_cast<std::uintmax_t>(-1);
         ++attempt) {
      std::this_thread::sleep_for(50ms);
    }
  }

  fs::path server_path() const { return api_server_executable(app_.resource); }
  void install_fake_server() { test::install_program(test::fake_api_program(), server_path()); }
  void set_env(const char* name, const std::string& value) { test::set_environment(name, value); }
  void set_path_env(const char* name, const fs::path& value) {
    test::set_environment(name, utf8::path_text(value));
  }
  void write_port_file(const std::string& content) {
    // Binary and truncating, so invalid bytes reach the parser unchanged and nothing from an
    // earlier case remains.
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
  // Only port(3) and port(kFallbackPortCount) are listening, so every form the parser rejects
  // falls through to port(3).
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
    // No server is started; wait_for_api is expected to return whichever candidate port is already
    // listening.
    EXPECT_EQ(wait_for_api(options_), c.expected) << "port file: \"" << c.content << "\"";
  }
  fs::remove(port_file_);
  EXPECT_EQ(wait_for_api(options_), port(3)) << "no port file";
}

TEST_F(Supervisor, FallbackPortsAreTriedInAscendingOrder) {
  Listener only(port(5));
  ASSERT_TRUE(only.ok());
  EXPECT_EQ(wait_for_api(options_), port(5));
  // A lower port that starts listening later wins, so the answer follows port order and not the
  // order in which ports began listening.
  Listener lower(port(1));
  EXPECT_EQ(wait_for_api(options_), port(1));
}

TEST_F(Supervisor, StartsTheServerAndWaitsUntilItListens) {
  install_fake_server();
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  // With a 700 ms delay and a 5 s limit, the test still expects the ready line.
  set_env("FAKE_API_DELAY_MS", "700");
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_EQ(output.err, "");
  const std::string started = "[keelory] API server started (pid ";
  // Only the start and the end of stdout are fixed, because the pid between them varies.
  ASSERT_TRUE(output.out.starts_with(started)) << output.out;
  EXPECT_TRUE(
      output.out.ends_with(")\n[keelory] API ready on port " + std::to_string(port(0)) + "\n"))
      << output.out;
  EXPECT_FALSE(app_.process.empty());
  EXPECT_TRUE(platform::can_connect_loopback(port(0)));
}

// The host's event loop takes the wait a round at a time: a round never
// blocks for the pause and answers nothing while the server is not listening.
TEST_F(Supervisor, AWaitTakenRoundByRoundAnswersOnceItEnds) {
  install_fake_server();
  set_env("FAKE_API_PORT", std::to_string(port(2)));
  set_env("FAKE_API_DELAY_MS", "300");
  std::optional<unsigned long> id;
  // launch_api_server only starts the process and returns its id, so the wait can be driven
  // separately, a round at a time.
  const auto launched = capture([&] { id = launch_api_server(app_); });
  ASSERT_TRUE(id.has_value()) << launched.err;
  EXPECT_EQ(launched.out, "[keelory] API server started (pid " + std::to_string(*id) + ")\n");
  EXPECT_FALSE(app_.process.empty());

  ReadinessWait wait = ReadinessWait::for_server(options_, *id);
  const auto began = std::chrono::steady_clock::now();
  // The server is delayed 300 ms and the pause is 50 ms, so the first round comes before anything
  // listens.
  EXPECT_FALSE(wait.round().has_value()) << "ready before the server listens";
  EXPECT_LT(std::chrono::steady_clock::now() - began, options_.pause);
  std::optional<ServerWait> outcome;
  // Up to 100 rounds 50 ms apart give the server about five seconds; the loop stops at the first
  // answer.
  for (int round = 0; round < 100 && !outcome; ++round) {
    std::this_thread::sleep_for(options_.pause);
    outcome = wait.round();
  }
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->outcome, ServerWait::Outcome::ready);
  EXPECT_EQ(outcome->port, port(2));
  // Reporting is separate from waiting: a ready outcome writes only the ready line to stdout and
  // nothing to stderr.
  const auto reported = capture([&] { report_server_wait(app_, options_, *id, *outcome); });
  EXPECT_EQ(reported.out, "[keelory] API ready on port " + std::to_string(port(2)) + "\n");
  EXPECT_EQ(reported.err, "");

  // The limit is checked before any probe, so a wait past it ends even with
  // the server listening.
  options_.time_limit = 0s;
  ReadinessWait late = ReadinessWait::for_server(options_, *id);
  // The timed-out line on stderr gives the limit in whole seconds, 0s here and 1s in the timeout
  // test.
  const auto timed_out = capture([&] { outcome = late.round(); });
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->outcome, ServerWait::Outcome::timed_out);
  EXPECT_EQ(timed_out.err,
            "[keelory] API did not become ready within 0s \xe2\x80\x94 continuing anyway\n");
}

TEST_F(Supervisor, OnlyAPortOnWhichItsOwnServerListensCounts) {
  // Without owner information the stale listener cannot be told apart from the server, so the test
  // is skipped.
  if (!socket_owners_known()) GTEST_SKIP() << kNoSocketOwners;
  install_fake_server();
  Listener stale_server(port(kFallbackPortCount));  // named by a port file left behind
  Listener other_program(port(1));
  ASSERT_TRUE(stale_server.ok() && other_program.ok());
  // The port file names the stale listener and port(1) is held by another program. Both belong to
  // this test process, not to the server, so neither may be chosen and the wait must go on until
  // port(3) answers.
  write_port_file(std::to_string(port(kFallbackPortCount)) + "\n");
  set_env("FAKE_API_PORT", std::to_string(port(3)));
  set_env("FAKE_API_DELAY_MS", "300");
  const auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_TRUE(output.out.ends_with("[keelory] API ready on port " + std::to_string(port(3)) + "\n"))
      << output.out;
  EXPECT_EQ(output.err, "");
  // A foreign program on a probed port that is not the UI's port must not make the host keep the
  // window from the local API.
  EXPECT_FALSE(app_.kept_from_local_api);
}

TEST_F(Supervisor, AServerThatEndsEndsTheWaitAndAStandInOnTheUiPortIsRefused) {
  install_fake_server();
  // Both passes share one installed server; each resets the flag and empties the handle at the
  // end.
  for (const bool stand_in_on_ui_port : {false, true}) {
    if (stand_in_on_ui_port && !socket_owners_known()) GTEST_SKIP() << kNoSocketOwners;
    SCOPED_TRACE(stand_in_on_ui_port ? "stand-in on the UI's port" : "nothing on the UI's port");
    app_.kept_from_local_api = false;
    // The server's port is taken, so it ends at once (status 3): by a stand-in
    // on the UI's port, or by a program on a port the wait does not probe.
    const std::uint16_t taken = stand_in_on_ui_port ? port(0) : port(kFallbackPortCount);
    Listener holder(taken);
    ASSERT_TRUE(holder.ok());
    set_env("FAKE_API_PORT", std::to_string(taken));

    const auto output = capture([&] { start_api_server(app_, options_); });
    EXPECT_TRUE(output.out.starts_with("[keelory] API server started (pid ")) << output.out;
    // No ready line appears: the wait ends when the child exits and does not run on to the limit.
    EXPECT_EQ(output.out.find("API ready"), std::string::npos) << output.out;
    const std::string ended = "[keelory] API server ended before it was ready (exit status 3)\n";
    // The refusal names this test's pid because the Listener holding the UI's port belongs to this
    // process.
    if (stand_in_on_ui_port) {
      EXPECT_TRUE(output.err.starts_with(ended + "[keelory] Port " + std::to_string(port(0)) +
                                         " is held by a program (pid " +
                                         std::to_string(test::current_process_id()) + ", \""))
          << output.err;
      EXPECT_TRUE(output.err.ends_with(
          "that this copy did not start; the window will not use it. End that program and "
          "start the application again\n"))
          << output.err;
    } else {
      EXPECT_EQ(output.err, ended);
    }
    EXPECT_EQ(app_.kept_from_local_api, stand_in_on_ui_port);
    // An empty action empties the handle without terminating anything, since the child has already
    // exited with status 3.
    app_.process.take([](platform::ChildProcess&) {});
  }
}

TEST_F(Supervisor, TimesOutWithOneLineAndReports8000) {
  install_fake_server();
  set_env("FAKE_API_NEVER", "1");
  options_.time_limit = 1s;
  const auto began = std::chrono::steady_clock::now();
  const auto output = capture([&] { start_api_server(app_, options_); });
  // The wait takes at least the full limit before it gives up.
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
  EXPECT_EQ(output.err,
            "[keelory] API did not become ready within 1s \xe2\x80\x94 continuing anyway\n");
  // After a timeout the ready line names 8000, even though nothing in the test listens there.
  EXPECT_TRUE(output.out.ends_with("[keelory] API ready on port 8000\n")) << output.out;
  EXPECT_FALSE(app_.process.empty()) << "the server is kept and stopped at exit";
}

TEST_F(Supervisor, ServerRunsInItsFolderWithItsFoldersFirstOnPath) {
  install_fake_server();
  const fs::path folder = app_.resource / "keelory-api";
  const fs::path report = root_ / "report";
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  set_path_env("FAKE_API_REPORT", report);
  const std::optional<std::string> saved_path = test::environment("PATH");
  // The expected PATH is the server's folder and then its _internal folder, each followed by the
  // platform's separator, and then whatever PATH the host had.
  const std::string separator(1, platform::search_path_separator());
  const std::string own =
      utf8::path_text(folder) + separator + utf8::path_text(folder / "_internal") + separator;
  const std::string host_path = saved_path.value_or("");

  struct Case {
    std::optional<std::string> host_path;
    std::string expected;
  };
  // With no PATH in the host, the server gets only its own two folders, ending in a separator.
  const Case cases[] = {
      {std::nullopt, own},
      {host_path, own + host_path},
  };
  for (const auto& c : cases) {
    fs::remove(report);
    // PATH is changed only around the start, so the child inherits the case's value and the test
    // process gets its own value back at once.
    test::set_environment("PATH", c.host_path);
    capture([&] { start_api_server(app_, options_); });
    test::set_environment("PATH", saved_path);
    // The server writes the report itself, so the test polls up to 250 times at 20 ms, five
    // seconds in all.
    for (int i = 0; i < 250 && !fs::exists(report); ++i) std::this_thread::sleep_for(20ms);
    std::ifstream in(report, std::ios::binary);
    std::string cwd, path;
    std::getline(in, cwd);
    std::getline(in, path);
    // Both sides are made canonical so that links and different spellings of the same folder
    // compare equal.
    EXPECT_EQ(fs::canonical(utf8::path_from_text(cwd)), fs::canonical(folder));
    EXPECT_EQ(path, c.expected);
    // Stopping before the next case frees port(0) for the second start.
    capture([&] { stop_api_server(app_); });
  }
}

TEST_F(Supervisor, MissingExecutableLogsOnceAndStartsNothing) {
  const auto began = std::chrono::steady_clock::now();
  const auto output = capture([&] { start_api_server(app_, options_); });
  // Taking under a second shows that no readiness wait was begun when there is no executable.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s) << "no wait without a server";
  EXPECT_EQ(output.out, "");
  EXPECT_EQ(output.err, "[keelory] API executable not found at " +
                            quoted_text(utf8::path_text(server_path())) + "\n");
  EXPECT_TRUE(app_.process.empty());
  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out, "")
      << "no shut-down line without a server";
}

TEST_F(Supervisor, RefusedLaunchAndUnknownResourceFolderAreLogged) {
  // A text file stands in for a program that the system refuses to run.
  std::ofstream(server_path()) << "not a program";
#ifdef _WIN32
  // Not a program Windows can run: ERROR_BAD_EXE_FORMAT.
  const std::string refusal = " (os error 193)\n";
#else
  // With read permission only and no execute bit, starting it fails with permission denied.
  fs::permissions(server_path(), fs::perms::owner_read);
  const std::string refusal = "Permission denied (os error 13)\n";
#endif
  auto output = capture([&] { start_api_server(app_, options_); });
  EXPECT_TRUE(output.err.starts_with("[keelory] Failed to start API: ")) << output.err;
  EXPECT_TRUE(output.err.ends_with(refusal)) << output.err;
  // Exactly one newline: the failure is logged as a single line.
  EXPECT_EQ(std::count(output.err.begin(), output.err.end(), '\n'), 1) << output.err;
  EXPECT_TRUE(app_.process.empty());

  // The text that resource_dir fails with appears in the log line unchanged.
  app_.resource_error = "no executable path";
  output = capture([&] { start_api_server(app_, options_); });
  EXPECT_EQ(output.err, "[keelory] Could not resolve resource dir: no executable path\n");
}

// Reads the decimal pid that follows "(pid " in the start line; stoul stops at the closing
// parenthesis.
unsigned long started_id(const std::string& out) {
  return std::stoul(out.substr(out.find("(pid ") + 5));
}

TEST_F(Supervisor, StopEndsTheServerOnceAndWaitsForIt) {
  install_fake_server();
  const fs::path stopped = root_ / "stopped";
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  set_path_env("FAKE_API_STOP_REPORT", stopped);
  const unsigned long id = started_id(capture([&] { start_api_server(app_, options_); }).out);
  ASSERT_TRUE(platform::can_connect_loopback(port(0)));

  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out,
            "[keelory] Shutting down API server\xe2\x80\xa6\n");
  // The second stop finds an empty handle and writes nothing.
  EXPECT_EQ(capture([&] { stop_api_server(app_); }).out, "") << "the line is written once";
  EXPECT_TRUE(app_.process.empty());
  // On POSIX, process_gone also requires the child to be reaped, so this shows that the stop
  // waited for it.
  EXPECT_TRUE(test::process_gone(id)) << "ended, and reaped, when the stop returns";
#ifdef _WIN32
  // Windows has no request to stop a program without a window: it is terminated.
  EXPECT_FALSE(fs::exists(stopped));
#else
  // Asked first, so it could finish what it was writing.
  EXPECT_TRUE(fs::exists(stopped)) << "the server was not asked to stop (SIGTERM)";
#endif
}

#ifdef _WIN32
TEST_F(Supervisor, AServerDoesNotOutliveAHostThatDiesWithoutStoppingIt) {
  install_fake_server();
  const fs::path report = root_ / "server-id";
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  set_path_env("DYING_HOST_RESOURCES", app_.resource);
  set_path_env("DYING_HOST_REPORT", report);
  const fs::path host = test::fake_api_program().parent_path() / "keelory-dying-host.exe";
  // The helper host is expected to exit with status 9 and to leave its server's id in the report
  // file; a different status fails the test at once.
  ASSERT_EQ(test::run_program(host), 9) << "the host did not die as planned";
  std::ifstream in(report);
  unsigned long server = 0;
  ASSERT_TRUE(in >> server) << "the host reported no server";
  bool ended = false;
  // Polls up to 250 times at 20 ms for the server to end after its host.
  for (int i = 0; i < 250 && !ended; ++i) {
    ended = test::process_gone(server);
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "the server of a dead host still runs";
  // The server is killed here if it still runs, so a failure does not leave it behind.
  if (!ended) test::kill_process(server);
}
#else
TEST_F(Supervisor, AServerThatIgnoresTheRequestToStopIsKilledAfterTheGrace) {
  install_fake_server();
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  set_env("FAKE_API_IGNORE_TERM", "1");
  const unsigned long id = started_id(capture([&] { start_api_server(app_, options_); }).out);
  EXPECT_EQ(capture([&] { stop_api_server(app_, 300ms); }).out,
            "[keelory] Shutting down API server\xe2\x80\xa6\n");
  EXPECT_TRUE(test::process_gone(id));
}

TEST_F(Supervisor, AServerDoesNotOutliveAHostThatDiesWithoutStoppingIt) {
  install_fake_server();
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  // A pipe carries the server's id from the forked host back to the test.
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  // The host: starts its server, tells the test which it is, and dies.
  const pid_t host = ::fork();
  ASSERT_GE(host, 0);
  // The forked child plays the host. It starts the server with the test's options, takes the id
  // out of its handle without stopping it, and leaves with _exit, which runs no destructors or
  // atexit handlers, so nothing stops the server on the way out.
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
  // A short or failed read means the host never reported a server.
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
    // The state letter follows the last ") " because the command name in parentheses may itself
    // contain parentheses and spaces. An unreadable stat gives empty text and counts as not
    // running.
    const auto state = text.rfind(") ");
    return state != std::string::npos && text[state + 2] != 'Z' && text[state + 2] != 'X';
  };
  bool ended = false;
  // Up to 500 polls at 20 ms, ten seconds in all.
  for (int i = 0; i < 500 && !ended; ++i) {
    ended = !runs();
    if (!ended) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ended) << "the server of a dead host still runs";
  // Killed here if still running, so a failure does not leave the server behind.
  if (!ended) ::kill(static_cast<pid_t>(server), SIGKILL);
}
#endif

TEST_F(Supervisor, StoppingAServerThatAlreadyEndedIsSilent) {
  install_fake_server();
  set_env("FAKE_API_PORT", std::to_string(port(0)));
  const unsigned long id = started_id(capture([&] { start_api_server(app_, options_); }).out);
  // kill_process also reaps the child, yet the handle still holds it, so the stop writes its line
  // and must report nothing on stderr.
  test::kill_process(id);
  const auto output = capture([&] { stop_api_server(app_); });
  EXPECT_EQ(output.out, "[keelory] Shutting down API server\xe2\x80\xa6\n");
  EXPECT_EQ(output.err, "");
}

}  // namespace
}  // namespace keelory_ai_desktop_lib
