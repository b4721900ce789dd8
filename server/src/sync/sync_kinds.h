#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/migrations.h"

namespace keelory::server::sync {

// One kind of record that travels between this computer and the cloud: the
// table that holds it and the columns that are the user's data (everything
// else is the server's own: row ids, stored file names, bookkeeping).
//
// Every syncable row carries
//   sync_id          the record's identity on every copy (a random hex text),
//   revision         bumped from the user's counter on every change,
//   synced_revision  (this computer) the revision last sent to or taken from the cloud,
//   cloud_revision   (this computer) the cloud's revision this copy matches,
//   sync_conflict_of the sync_id a conflicting copy was split from.
// Triggers keep sync_id, revision and the tombstones of deleted rows, so the
// modules that own the tables write them exactly as before.
struct SyncKind {
  std::string_view name;   // on the wire: "documents", "maintenance", ...
  std::string_view table;  // e.g. "maintenance_records"
  std::vector<std::string_view> data_columns;
  // The column a conflicting copy is labelled in ("" for none).
  std::string_view label_column;
  // A record the user has exactly one of (their settings) has the same
  // identity on every copy, and a conflict over it is no copy: the cloud's
  // version wins it. "" for records of which the user has many.
  std::string_view single_id = {};
};

// In the order a run sends and applies them: documents before the records
// that name them; the user's settings last.
const std::vector<SyncKind>& sync_kinds();
const SyncKind* find_sync_kind(std::string_view name);

// Whether `text` is usable as a sync_id (1 to 64 of [0-9a-z-]).
bool valid_sync_id(std::string_view text);

// Columns, counters, tombstones and triggers; applied after the migrations of
// the modules whose tables they extend (settings and documents included).
std::vector<Migration> sync_migrations();

}  // namespace keelory::server::sync
