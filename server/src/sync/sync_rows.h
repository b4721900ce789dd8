#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "store/database.h"
#include "sync/sync_change.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {

// Syncable rows as the Changes that travel, and back: a row's data columns
// become the record's fields, row ids of other records travel as their
// sync_ids, and what a kind carries besides its columns (a conversation's
// exchanges) comes along. Both ends of a sync read and write rows through
// these.

// What a conflicting copy's label ends with.
inline constexpr const char* kConflictLabel = " (conflicting copy)";

// A syncable row's bookkeeping.
struct SyncRow {
  std::int64_t rowid = 0;
  std::int64_t revision = 0;
  std::optional<std::int64_t> synced_revision;
  std::optional<std::int64_t> cloud_revision;

  bool changed_here() const { return !synced_revision || revision > *synced_revision; }
};

std::string table_of(const SyncKind& kind);
// Throws a Failure (invalid) for a kind no record has.
const SyncKind& kind_named(const std::string& name);

std::optional<SyncRow> find_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                                const std::string& sync_id);
// A row id of `table` by its sync_id.
std::optional<std::int64_t> rowid_of(Database& db, const std::string& table,
                                     const std::string& user_sub, const std::string& sync_id);

// The record's fields as they travel.
nlohmann::json read_data(Database& db, const SyncKind& kind, const std::string& user_sub,
                         std::int64_t rowid);
Change change_of_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                     std::int64_t rowid, const std::string& sync_id, std::int64_t revision);
// The record as this server keeps it, tombstones included.
std::optional<Change> current_change(Database& db, const SyncKind& kind,
                                     const std::string& user_sub, const std::string& sync_id);

// Writes a record's data into its row (made when missing). A new row gets
// `sync_id`, or a new identity when that is empty (a conflicting copy of
// `conflict_of`, labelled as such). Returns the row id. Throws a Failure (invalid)
// for data the row cannot hold.
std::int64_t write_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                       const std::string& sync_id, nlohmann::json data,
                       const std::optional<std::string>& conflict_of = std::nullopt);
void delete_row(Database& db, const SyncKind& kind, std::int64_t rowid);
// This computer's copy now matches the cloud's revision `cloud_revision`.
void mark_synced(Database& db, const SyncKind& kind, const std::string& user_sub,
                 const std::string& sync_id, std::int64_t cloud_revision);
std::int64_t row_revision(Database& db, const SyncKind& kind, std::int64_t rowid);

// A conflict as a run reports it: the record, and the sync_id of the copy the
// local version was kept as ("" for none).
nlohmann::json conflict_description(const Change& record, const std::string& kept_as);

}  // namespace keelory::server::sync
