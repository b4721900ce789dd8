// keelory-api's log: what reaches keelory-api.log, and what never does.
#include "core/server_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "api_server_process.h"
#include "core/random.h"

using namespace keelory::server;
using json = nlohmann::json;

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, so the polling loop below may call this before
// the server has created its log.
std::string read_file(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class TemporaryFolder {
 public:
  // A random suffix keeps concurrent runs from sharing or deleting each other's folder.
  TemporaryFolder() : path_(fs::temp_directory_path() / ("keelory-log-test-" + random_hex(6))) {
    fs::create_directories(path_);
  }
  ~TemporaryFolder() {
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // Copies are deleted so that only one object ever removes the folder.
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ServerLog, RequestsReachTheFileAsMethodPathAndStatusOnly) {
  TemporaryFolder logs;
  const std::string password = "a password that must not be logged";
  // Each of these must be absent from the log; "injected" is checked separately below, because it
  // must still appear, escaped, inside its request path.
  const std::string secrets[] = {password, "query-secret", "body-secret", "injected"};
  std::string token;
  {
    // The server lives in this inner scope so that its destructor stops it, and the stopping lines
    // are in the file before the whole log is read at the end.
    ApiServerProcess server(
        std::map<std::string, std::string>{{"KEELORY_LOG_DIR", logs.path().string()}});
    server.add_user("skipper@example.com", password);
    // The token is kept so that the log can be searched for its tail afterwards.
    token = json::parse(server.sign_in("skipper@example.com", password))["IdToken"];
    auto http = server.client();
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    EXPECT_EQ(http.Get("/settings/?note=query-secret", auth)->status, 200);
    // The body is refused with 422, and its contents must still stay out of the log.
    EXPECT_EQ(
        http.Post("/service-logs", auth, R"({"title": "body-secret"})", "application/json")->status,
        422);
    // A decoded line feed in the path cannot start a line of its own.
    EXPECT_EQ(http.Get("/documents/x%0A[keelory-api]%20injected/view", auth)->status, 404);
    EXPECT_EQ(http.Get("/health")->status, 200);
    // The line of a request is written once its answer has gone out.
    const auto log = logs.path() / "keelory-api.log";
    // Polls at most 500 times at 20 ms each, about 10 seconds, until the last request's line is
    // written.
    for (int i = 0; i < 500 && read_file(log).find("GET /health 200") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const std::string text = read_file(logs.path() / "keelory-api.log");
  // The settings line ends at the path, because the query string is dropped from each logged
  // request.
  for (const std::string expected :
       {"[keelory-api] listening on http://127.0.0.1:", "[keelory-api] POST /identity 200\n",
        "[keelory-api] GET /settings/ 200\n", "[keelory-api] POST /service-logs 422\n",
        "[keelory-api] GET /health 200\n", "[keelory-api] stopping on SIGTERM\n",
        "[keelory-api] stopped\n"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
  }
  EXPECT_EQ(text.find(token.substr(token.size() - 20)), std::string::npos) << text;
  for (const auto& secret : secrets) {
    if (secret == "injected") {
      EXPECT_EQ(text.find("\n[keelory-api] injected"), std::string::npos) << text;
      // The line feed is written as the four characters \x0A, so the request stays on one line.
      EXPECT_NE(text.find("x\\x0A[keelory-api] injected"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    }
  }
}

TEST(ServerLog, AFolderThatCannotBeWrittenCostsOneLineAndTheServerRuns) {
  TemporaryFolder root;
  // A regular file where a folder is needed makes creating the log folder fail with "Not a
  // directory".
  std::ofstream(root.path() / "a-file") << "x";
  const fs::path blocked = root.path() / "a-file" / "logs";

  testing::internal::CaptureStderr();
  EXPECT_FALSE(open_log_file(blocked));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[keelory-api] cannot open the log file " + (blocked / "keelory-api.log").string() +
                ": Not a directory; logging to standard error only\n");

  // The same blocked folder is handed to a real server, which must still answer requests.
  ApiServerProcess server(
      std::map<std::string, std::string>{{"KEELORY_LOG_DIR", blocked.string()}});
  EXPECT_EQ(server.client().Get("/health")->status, 200);
}

TEST(ServerLog, AJsonParserFailureIsLoggedWithoutTheTextItRead) {
  try {
    // The string is never closed, so the parser fails partway through the text.
    const json parsed = json::parse(R"({"summary": "Replace the raw-water impeller)");
    FAIL() << "no parse error: " << parsed.dump();
  } catch (const json::parse_error& error) {
    const std::string reason = loggable_reason(error);
    EXPECT_EQ(reason.find("impeller"), std::string::npos) << reason;
    // rfind with position 0 serves as a starts-with test.
    EXPECT_EQ(reason.rfind("malformed JSON (parse error 101", 0), 0u) << reason;
  }
  // Other exceptions keep their message unchanged.
  EXPECT_EQ(loggable_reason(std::runtime_error("database is locked")), "database is locked");
}

}  // namespace
