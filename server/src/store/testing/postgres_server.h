#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace keelory::server::testing {

// A real PostgreSQL server for a test: a new cluster made by initdb in a
// temporary folder, started by pg_ctl on a free loopback port (no Unix
// socket), stopped and deleted in the destructor. PostgreSQL refuses to run
// as root, so when the test runs as root the cluster belongs to `nobody`.
// The binaries come from `pg_config --bindir` (Debian's postgresql-15).
class PostgresServer {
 public:
  PostgresServer();
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  std::uint16_t port() const { return port_; }
  // A libpq connection string for `database` (the cluster's superuser,
  // trusted on loopback).
  std::string connection_string(const std::string& database = "postgres") const;
  // Creates an empty database and answers its connection string.
  std::string create_database(const std::string& name) const;

 private:
  void run(const std::string& program, const std::string& arguments) const;
  std::filesystem::path root_;
  std::filesystem::path bin_dir_;
  std::uint16_t port_ = 0;
  bool started_ = false;
};

}  // namespace keelory::server::testing
