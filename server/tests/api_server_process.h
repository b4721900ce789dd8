#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "store/database.h"

// A real keelory-api process for a test: a free loopback port (KEELORY_PORT=0,
// read back from the port file), its own temporary data folder and
// XDG_CONFIG_HOME. Stopped with SIGTERM and cleaned up in the destructor.
//
// With KEELORY_TEST_DATABASE=postgres in the test's environment, a server
// whose role the test leaves open runs as the cloud role on a new database of
// one real PostgreSQL per test process: the same tests then check the stores
// on PostgreSQL. A test that names KEELORY_DATABASE_URL itself (two instances
// on one database) gets exactly that.
class ApiServerProcess {
 public:
  explicit ApiServerProcess(std::map<std::string, std::string> extra_env = {});
  ~ApiServerProcess();
  ApiServerProcess(const ApiServerProcess&) = delete;
  ApiServerProcess& operator=(const ApiServerProcess&) = delete;

  std::uint16_t port() const { return port_; }
  pid_t pid() const { return pid_; }
  httplib::Client client() const;
  const std::filesystem::path& data_dir() const { return data_dir_; }
  // The PostgreSQL database this server keeps its data in; empty on SQLite.
  std::string database_url() const;
  // A connection of the test's own to the server's database (its SQLite file,
  // or its PostgreSQL database), to look at what it stored.
  keelory::server::Database database() const;
  // The files the server stores: in its files folder on SQLite, rows of
  // stored_files on PostgreSQL.
  std::size_t stored_file_count() const;

  // Whether this test run checks the stores on PostgreSQL.
  static bool on_postgres();
  // A new database on the test process's PostgreSQL (started on first use).
  static std::string new_postgres_database();

  // Runs `keelory-api <arguments>` with this server's settings and `input`
  // on standard input; returns its exit status and standard error.
  struct CommandResult {
    int status;
    std::string output;
  };
  CommandResult run_command(const std::string& arguments, const std::string& input = "",
                            const std::map<std::string, std::string>& overrides = {}) const;
  void add_user(const std::string& email, const std::string& password) const;

  // Signs in through the sign-in service (SRP, as the identity client
  // does) and answers the AuthenticationResult object as JSON text.
  std::string sign_in(const std::string& email, const std::string& password) const;

  // The Authorization header of a sign_in() answer's id token.
  static httplib::Headers bearer(const std::string& signed_in);

  // One call of the sign-in service's protocol; answers the status and the
  // body as JSON text. `client` may be set up differently (another source
  // address).
  struct IdentityAnswer {
    int status;
    std::string body;
  };
  IdentityAnswer identity(const std::string& operation, const std::string& body) const;
  IdentityAnswer identity(httplib::Client& client, const std::string& operation,
                          const std::string& body) const;

 private:
  std::map<std::string, std::string> environment() const;
  std::filesystem::path root_;
  std::filesystem::path data_dir_;
  std::map<std::string, std::string> extra_env_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};
