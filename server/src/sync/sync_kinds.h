#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/database.h"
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
//
// What sets one kind apart from the others is said here, by its fields and
// hooks, so that reading and writing rows (sync_rows) and both ends of a
// sync treat every kind alike.

// A data column holding another record's row id. Row ids differ between
// copies, so it travels as that record's sync_id, under another name.
struct SyncReference {
  std::string_view column;     // the local column, holding a row id
  std::string_view wire_name;  // on the wire, holding a sync_id
  std::string_view target_table;
};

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
  // The column that numbers the table's rows: its `id`, or for a table keyed
  // by something else, `rowid` (SQLite's own; the PostgreSQL schema gives
  // such tables a column of that name), so that one statement serves both.
  std::string_view row_column = "id";
  std::vector<SyncReference> references = {};
  // A record with a file (a document) is stored and removed through the
  // DocumentStore, so that its file is kept and indexed like an upload's. It
  // is added or deleted, never changed; its bytes travel apart from it.
  bool has_file = false;
  // Data columns a row keeps once it exists (what other rows hang on).
  std::vector<std::string_view> fixed_columns = {};
  // Adds what the record carries besides its data columns, as it is read.
  void (*read_extras)(Database& db, std::int64_t rowid, nlohmann::json& data) = nullptr;
  // Checks and completes a record's data before its row is written
  // (`new_row`: the row is to be made). Throws a Failure (invalid) for data the
  // kind does not accept.
  void (*check_data)(Database& db, bool new_row, nlohmann::json& data) = nullptr;
  // Writes what the record carries besides its data columns, after its row.
  void (*write_extras)(Database& db, std::int64_t rowid, const nlohmann::json& data) = nullptr;
};

// In the order a run sends and applies them: documents before the records
// that name them; the user's settings last.
const std::vector<SyncKind>& sync_kinds();
const SyncKind* find_sync_kind(std::string_view name);
// The kind kept in `table`; nullptr for a table no kind is kept in.
const SyncKind* find_sync_kind_by_table(std::string_view table);

// Whether `text` is usable as a sync_id (1 to 64 of [0-9a-z-]).
bool valid_sync_id(std::string_view text);

// Columns, counters, tombstones and triggers; applied after the migrations of
// the modules whose tables they extend (settings and documents included).
std::vector<Migration> sync_migrations();

}  // namespace keelory::server::sync
