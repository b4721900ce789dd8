#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::indexing {

// Which instance of a cloud reads which document's text, when several share
// one PostgreSQL database: each document whose text is still to be read is
// claimed by one instance (a row of `reading_claims`), which keeps its claims
// alive while it runs. A claim not renewed within its lease (its instance was
// killed) may be taken by another, so an upload through an instance that dies
// before reading it is read by one that goes on, and never by two at once.
// An instance is its data folder (`instance-id` there names it).
class ReadingClaims {
 public:
  // `lease`: how long a claim holds without being renewed (renew() every
  // quarter of it).
  ReadingClaims(DataFolder& folder, std::chrono::seconds lease);

  std::chrono::seconds lease() const { return lease_; }
  // Claims the document for this instance, whoever held it (an upload this
  // instance just stored). False when the document is gone.
  bool take(std::int64_t document_id);
  // Claims it unless another instance holds a live claim on it.
  bool take_if_free(std::int64_t document_id);
  // Keeps this instance's claims alive for another lease.
  void renew();
  // Gives the claim up (the text was read, or the reading ended otherwise).
  void release(std::int64_t document_id);
  // At a stop: every claim of this instance, for the others to take at once.
  void release_all();

 private:
  bool claim(std::int64_t document_id, bool force);
  DataFolder& folder_;
  std::chrono::seconds lease_;
  std::string instance_;  // random, kept in the data folder
};

// PostgreSQL only: a single SQLite server reads everything itself.
std::vector<Migration> indexing_migrations();

}  // namespace keelory::server::indexing
