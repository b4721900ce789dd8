#include "api_server_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "auth/srp.h"
#include "core/random.h"
#include "store/testing/postgres_server.h"

using namespace keelory::server;

namespace {

std::vector<std::string> environment_lines(const std::map<std::string, std::string>& values) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string line = *entry;
    const auto equals = line.find('=');
    if (equals != std::string::npos) merged[line.substr(0, equals)] = line.substr(equals + 1);
  }
  for (const auto& [name, value] : values) merged[name] = value;
  std::vector<std::string> lines;
  for (const auto& [name, value] : merged) lines.push_back(name + "=" + value);
  return lines;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

}  // namespace

bool ApiServerProcess::on_postgres() {
  const char* database = std::getenv("KEELORY_TEST_DATABASE");
  return database != nullptr && std::string(database) == "postgres";
}

std::string ApiServerProcess::new_postgres_database() {
  // One cluster for the whole test process: initdb is the slow part.
  static const auto server = std::make_unique<keelory::server::testing::PostgresServer>();
  return server->create_database("keelory_" + random_hex(6));
}

std::string ApiServerProcess::database_url() const {
  const auto found = extra_env_.find("KEELORY_DATABASE_URL");
  return found == extra_env_.end() ? std::string() : found->second;
}

keelory::server::Database ApiServerProcess::database() const {
  const std::string url = database_url();
  return url.empty() ? keelory::server::Database::open(data_dir_ / "keelory.db")
                     : keelory::server::Database::open_postgres(url);
}

std::size_t ApiServerProcess::stored_file_count() const {
  if (database_url().empty()) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(data_dir_ / "files")) {
      count += entry.is_regular_file() ? 1 : 0;
    }
    return count;
  }
  auto db = database();
  auto query = db.prepare("SELECT COUNT(*) FROM stored_files");
  query.step();
  return static_cast<std::size_t>(query.integer(0));
}

ApiServerProcess::ApiServerProcess(std::map<std::string, std::string> extra_env)
    : extra_env_(std::move(extra_env)) {
  // A desktop copy (it names its cloud) stays the local role, on SQLite.
  const bool desktop =
      extra_env_.contains("KEELORY_CLOUD_API_URL") || extra_env_.contains("KEELORY_TRUSTED_ISSUER");
  if (on_postgres() && !desktop && !extra_env_.contains("KEELORY_ROLE")) {
    extra_env_["KEELORY_ROLE"] = "cloud";
  }
  const auto role = extra_env_.find("KEELORY_ROLE");
  if (on_postgres() && role != extra_env_.end() && role->second == "cloud" &&
      !extra_env_.contains("KEELORY_DATABASE_URL")) {
    // A server started again on the same data folder (a restart) finds the
    // same database.
    static std::map<std::string, std::string> database_of_folder;
    const auto data_dir = extra_env_.find("KEELORY_DATA_DIR");
    const std::string folder = data_dir == extra_env_.end() ? std::string() : data_dir->second;
    std::string& url = database_of_folder[folder];
    if (folder.empty() || url.empty()) url = new_postgres_database();
    extra_env_["KEELORY_DATABASE_URL"] = url;
  }
  root_ = std::filesystem::temp_directory_path() / ("keelory-api-test-" + random_hex(6));
  data_dir_ = root_ / "data";
  std::filesystem::create_directories(root_);
  const auto port_file = root_ / "config" / "Keelory" / "api.port";
  auto env = environment_lines(environment());
  auto envp = pointers(env);
  std::string binary = KEELORY_API_BINARY;
  std::vector<std::string> args{binary};
  auto argv = pointers(args);
  pid_ = fork();
  if (pid_ == 0) {
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::filesystem::exists(port_file)) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("keelory-api exited before listening");
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("keelory-api did not start");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(port_file);
  int port = 0;
  in >> port;
  port_ = static_cast<std::uint16_t>(port);
}

ApiServerProcess::~ApiServerProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> ApiServerProcess::environment() const {
  std::map<std::string, std::string> env{{"KEELORY_DATA_DIR", data_dir_.string()},
                                         {"XDG_CONFIG_HOME", (root_ / "config").string()},
                                         {"XDG_STATE_HOME", (root_ / "state").string()},
                                         {"KEELORY_PORT", "0"},
                                         {"KEELORY_BIND", "127.0.0.1"}};
  for (const auto& [name, value] : extra_env_) env[name] = value;
  return env;
}

httplib::Client ApiServerProcess::client() const {
  httplib::Client client("127.0.0.1", port_);
  client.set_read_timeout(60, 0);
  return client;
}

ApiServerProcess::CommandResult ApiServerProcess::run_command(
    const std::string& arguments, const std::string& input,
    const std::map<std::string, std::string>& overrides) const {
  const auto input_file = root_ / ("input-" + random_hex(4));
  const auto output_file = root_ / ("output-" + random_hex(4));
  std::ofstream(input_file) << input;
  std::string command;
  auto env = environment();
  for (const auto& [name, value] : overrides) env[name] = value;
  for (const auto& [name, value] : env) command += name + "='" + value + "' ";
  // A command that wrongly keeps serving ends after 60 s instead of hanging the test.
  command += std::string("timeout 60 '") + KEELORY_API_BINARY + "' " + arguments + " <'" +
             input_file.string() + "' >'" + output_file.string() + "' 2>&1";
  const int status = std::system(command.c_str());
  std::ifstream out(output_file);
  std::stringstream text;
  text << out.rdbuf();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

void ApiServerProcess::add_user(const std::string& email, const std::string& password) const {
  const auto result = run_command("user add '" + email + "' --password-stdin", password + "\n");
  if (result.status != 0) throw std::runtime_error("user add failed: " + result.output);
}

ApiServerProcess::IdentityAnswer ApiServerProcess::identity(const std::string& operation,
                                                            const std::string& body) const {
  auto http = client();
  return identity(http, operation, body);
}

ApiServerProcess::IdentityAnswer ApiServerProcess::identity(httplib::Client& http,
                                                            const std::string& operation,
                                                            const std::string& body) const {
  httplib::Headers headers{{"X-Amz-Target", "AWSCognitoIdentityProviderService." + operation}};
  auto response = http.Post("/identity", headers, body, "application/x-amz-json-1.1");
  if (!response) throw std::runtime_error("no answer from the sign-in service");
  return {response->status, response->body};
}

std::string ApiServerProcess::sign_in(const std::string& email, const std::string& password) const {
  const auto call = [&](const std::string& operation, const nlohmann::json& body) {
    const auto answer = identity(operation, body.dump());
    return std::make_pair(answer.status, nlohmann::json::parse(answer.body));
  };
  const BigNum a = BigNum::random_bits(256);
  const BigNum A = BigNum::mod_exp(srp::generator(), a, srp::prime());
  auto [status, challenge] =
      call("InitiateAuth", {{"AuthFlow", "USER_SRP_AUTH"},
                            {"ClientId", "keelory-desktop"},
                            {"AuthParameters", {{"USERNAME", email}, {"SRP_A", A.to_hex()}}}});
  if (status != 200) throw std::runtime_error("InitiateAuth failed: " + challenge.dump());
  const auto& parameters = challenge["ChallengeParameters"];
  const std::string user_id = parameters["USER_ID_FOR_SRP"];
  const BigNum salt = BigNum::from_hex(parameters["SALT"].get<std::string>());
  const BigNum B = BigNum::from_hex(parameters["SRP_B"].get<std::string>());
  const BigNum x = srp::private_value("keelory", user_id, password, salt);
  const Bytes key = srp::client_session_key(a, B, x);
  Bytes secret;
  base64_decode(parameters["SECRET_BLOCK"].get<std::string>(), secret);
  const std::string timestamp = "Tue Sep 3 07:05:09 UTC 2024";
  auto [answer_status, answer] =
      call("RespondToAuthChallenge",
           {{"ChallengeName", "PASSWORD_VERIFIER"},
            {"ClientId", "keelory-desktop"},
            {"Session", challenge["Session"]},
            {"ChallengeResponses",
             {{"USERNAME", user_id},
              {"PASSWORD_CLAIM_SECRET_BLOCK", parameters["SECRET_BLOCK"]},
              {"PASSWORD_CLAIM_SIGNATURE",
               srp::claim_signature(key, "keelory", user_id, secret, timestamp)},
              {"TIMESTAMP", timestamp}}}});
  if (answer_status != 200) return answer.dump();
  return answer["AuthenticationResult"].dump();
}

httplib::Headers ApiServerProcess::bearer(const std::string& signed_in) {
  return {{"Authorization",
           "Bearer " + nlohmann::json::parse(signed_in)["IdToken"].get<std::string>()}};
}
