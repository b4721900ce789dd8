/*
 * Runs a throwaway PostgreSQL cluster for tests. The constructor finds the server programs through
 * pg_config, makes a temporary folder (handed to nobody when running as root), picks a loopback
 * port, then runs initdb and pg_ctl start through run(), which forks, drops to that user when
 * needed and appends every step's output to setup.log. started_ is set only once the server is up,
 * and the destructor stops the server and deletes the folder.
 */
#include "store/testing/postgres_server.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/unique_fd.h"
#include "store/postgres/pg_connection.h"

namespace keelory::server::testing {
namespace {

constexpr const char* kSuperuser = "keelory";

// Runs `command` through the shell and answers its standard output with trailing newlines and
// spaces cut, so pg_config's single line can be used as a path.
std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), &pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe.get())) output += buffer.data();
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

std::uint16_t free_loopback_port() {
  // Binding with sin_port left 0 lets the kernel pick a free port; getsockname reads it back, and
  // the probe closes on return so PostgreSQL can bind the same port.
  const UniqueFd probe(::socket(AF_INET, SOCK_STREAM, 0));
  if (!probe) throw std::runtime_error("socket() failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (!ok) throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

// PostgreSQL will not run as root: a root test hands the cluster to nobody.
const passwd* unprivileged_user() {
  if (::geteuid() != 0) return nullptr;
  const passwd* user = ::getpwnam("nobody");
  if (!user)
    throw std::runtime_error("running as root and there is no user 'nobody' to run PostgreSQL");
  return user;
}

}  // namespace

PostgresServer::PostgresServer() {
  bin_dir_ = command_output("pg_config --bindir 2>/dev/null");
  // An empty answer means pg_config failed or is absent, since its errors go to /dev/null.
  if (bin_dir_.empty() || !std::filesystem::exists(bin_dir_ / "initdb")) {
    throw std::runtime_error(
        "PostgreSQL's server programs are missing (Debian package postgresql-15)");
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "keelory-pg-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the folder it made.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  if (const passwd* user = unprivileged_user()) {
    // initdb runs as that user and creates its folders inside this one, so the user must own it.
    if (::chown(root_.c_str(), user->pw_uid, user->pw_gid) != 0) {
      throw std::runtime_error("cannot hand " + root_.string() + " to nobody");
    }
  }
  port_ = free_loopback_port();
  // -A trust lets the superuser connect with no password; --no-sync here and fsync=off below trade
  // durability for speed in a cluster that is thrown away.
  run("initdb", "-D " + (root_ / "data").string() + " -U " + kSuperuser +
                    " -A trust -E UTF8 --locale=C.UTF-8 --no-sync --no-instructions");
  // -w waits, up to 60 seconds with -t, until the server accepts connections, so the constructor
  // returns only with a usable server; an empty unix_socket_directories leaves loopback TCP as the
  // only way in.
  run("pg_ctl", "-D " + (root_ / "data").string() + " -l " + (root_ / "log").string() +
                    " -w -t 60 -o \"-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) +
                    " -c unix_socket_directories='' -c fsync=off -c full_page_writes=off\" start");
  started_ = true;
}

PostgresServer::~PostgresServer() {
  try {
    // Immediate mode skips a clean shutdown, which a cluster about to be deleted does not need.
    if (started_) run("pg_ctl", "-D " + (root_ / "data").string() + " -m immediate -w stop");
  } catch (...) {
    // Leave the folder for a look; the test has failed already.
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string PostgresServer::connection_string(const std::string& database) const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + kSuperuser +
         " dbname=" + database;
}

std::string PostgresServer::create_database(const std::string& name) const {
  pg::PgConnection admin(connection_string());
  // Database names cannot be parameters; tests pass plain identifiers.
  for (char c : name) {
    // Cast to unsigned char as isalnum requires; for example f3a9c1 passes and a-b throws before
    // any SQL is sent.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) {
      throw std::invalid_argument("database name must be a plain identifier: " + name);
    }
  }
  admin.execute_script("CREATE DATABASE " + name);
  return connection_string(name);
}

void PostgresServer::run(const std::string& program, const std::string& arguments) const {
  const std::string command = (bin_dir_ / program).string() + " " + arguments + " >>" +
                              (root_ / "setup.log").string() + " 2>&1";
  const passwd* user = unprivileged_user();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // setgroups and setgid come before setuid, because after setuid the child could no longer
    // change its groups or group.
    if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->pw_gid) != 0 ||
                 ::setuid(user->pw_uid) != 0)) {
      ::_exit(126);
    }
    // Runs in the cluster's folder so that a user without a home is fine.
    if (::chdir(root_.c_str()) != 0) ::_exit(126);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Retries until waitpid succeeds, since an interrupted wait returns -1 without the child's
  // status.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(program + " failed; see " + (root_ / "setup.log").string());
  }
}

}  // namespace keelory::server::testing
