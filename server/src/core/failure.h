#pragma once

#include <cerrno>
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

// A write that found no room on the data folder's disk. Whatever wrote it
// leaves nothing half written (atomic files, transactions), so the user is
// told to make room and loses nothing.
inline constexpr const char* kDiskFullDetail =
    "The disk holding your Keelory data is full. Delete documents or free space on this "
    "computer.";
class DiskFull : public Failure {
 public:
  DiskFull() : Failure(FailureKind::storage_full, kDiskFullDetail) {}
};
// Whether the errno `code` of a failed write means that there is no room: the
// disk is full, the user's quota is used up or the file size limit is reached.
inline bool is_disk_full(int code) { return code == ENOSPC || code == EDQUOT || code == EFBIG; }

inline Failure invalid_data(std::string detail) {
  return {FailureKind::invalid, std::move(detail)};
}
inline Failure record_not_found(std::string detail) {
  return {FailureKind::not_found, std::move(detail)};
}

}  // namespace keelory::server
