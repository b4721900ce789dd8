#pragma once

#include <stdexcept>
#include <string>

namespace keelory::server {

// Why a store or an indexer refused or could not do what it was asked, in
// the terms of the data rather than of any protocol: the HTTP routes turn
// each kind into a status in one place (http/failure_status.h), and other
// callers (a sync run, the indexing queue) decide by the kind alone.
enum class FailureKind {
  invalid,       // the data is not what the store accepts
  not_found,     // the record is not (or no longer) there
  conflict,      // the record is busy or changed meanwhile
  storage_full,  // no room on the disk; nothing was written
  unavailable,   // cannot be done now; trying again later may work
};

// The detail is shown to users as it is, so it never carries secrets or file
// paths.
class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, std::string detail)
      : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}

  FailureKind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

 private:
  FailureKind kind_;
  std::string detail_;
};

inline Failure invalid_data(std::string detail) {
  return {FailureKind::invalid, std::move(detail)};
}
inline Failure record_not_found(std::string detail) {
  return {FailureKind::not_found, std::move(detail)};
}

}  // namespace keelory::server
