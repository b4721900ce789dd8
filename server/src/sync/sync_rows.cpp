/*
 * Copies syncable records between their SQLite rows and the JSON data of a Change, driven by a
 * SyncKind: its table, row-id column, data columns, references, fixed and label columns and
 * optional hooks. read_data and write_row are converses. A reference column's local row id leaves
 * as the target's sync_id under the reference's wire name. On the way back it becomes whatever
 * local row has that sync_id, or null. Table and column names come from the kinds and are joined
 * into the SQL, while every value is bound. Lookups are scoped by user_sub except those addressed
 * by a row id alone.
 */
#include "sync/sync_rows.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>

#include "core/failure.h"
#include "sync/tombstones.h"

namespace keelory::server::sync {
namespace {

nlohmann::json column_value(const Statement& query, int column) {
  // Anything not integer, float or null, blobs included, is read back as text.
  switch (query.type(column)) {
    case SQLITE_INTEGER:
      return query.integer(column);
    case SQLITE_FLOAT:
      return query.real(column);
    case SQLITE_NULL:
      return nullptr;
    default:
      return query.text(column);
  }
}

void bind_value(Statement& statement, int index, const nlohmann::json& value) {
  if (value.is_null()) {
    statement.bind_null(index);
  } else if (value.is_string()) {
    statement.bind(index, value.get<std::string>());
  } else if (value.is_boolean()) {
    // JSON booleans are kept as 1 and 0, so they read back as integers. Arrays and objects are
    // refused as invalid data.
    statement.bind(index, static_cast<std::int64_t>(value.get<bool>() ? 1 : 0));
  } else if (value.is_number_integer()) {
    statement.bind(index, value.get<std::int64_t>());
  } else if (value.is_number()) {
    statement.bind(index, value.get<double>());
  } else {
    throw invalid_data("a record's values must be plain text, numbers or null");
  }
}

std::string row_column_of(const std::string& table) {
  const SyncKind* kind = find_sync_kind_by_table(table);
  // The table name comes from a kind, not from a record, so an unknown one is a logic_error rather
  // than invalid_data.
  if (kind == nullptr) throw std::logic_error("no kind of record is kept in " + table);
  return std::string(kind->row_column);
}

std::string row_column_of(const SyncKind& kind) { return std::string(kind.row_column); }

// The sync_id of a row of `table` (rowid_of, its converse, is public).
std::optional<std::string> sync_id_of(Database& db, const std::string& table,
                                      const std::string& user_sub, std::int64_t id) {
  auto query = db.prepare("SELECT sync_id FROM " + table + " WHERE user_sub = ?1 AND " +
                          row_column_of(table) + " = ?2");
  query.bind(1, user_sub).bind(2, id);
  if (!query.step()) return std::nullopt;
  // optional_text is used because a row inserted with an empty sync_id holds NULL there.
  return query.optional_text(0);
}

const nlohmann::json& field_or_null(const nlohmann::json& data, std::string_view name) {
  // The static null lets a missing field be returned by reference and bound as NULL.
  static const nlohmann::json null_value;
  const auto found = data.find(std::string(name));
  return found == data.end() ? null_value : *found;
}

}  // namespace

std::string table_of(const SyncKind& kind) { return std::string(kind.table); }

const SyncKind& kind_named(const std::string& name) {
  const auto* kind = find_sync_kind(name);
  // Kind names arrive in changes, so an unknown one is invalid data rather than a logic error.
  if (kind == nullptr) throw invalid_data("unknown kind of record: " + name);
  return *kind;
}

std::optional<SyncRow> find_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                                const std::string& sync_id) {
  auto query = db.prepare("SELECT " + row_column_of(kind) +
                          ", revision, synced_revision, cloud_revision FROM " + table_of(kind) +
                          " WHERE user_sub = ?1 AND sync_id = ?2");
  query.bind(1, user_sub).bind(2, sync_id);
  if (!query.step()) return std::nullopt;
  // synced_revision and cloud_revision may be NULL, so they stay optional.
  return SyncRow{query.integer(0), query.integer(1), query.optional_integer(2),
                 query.optional_integer(3)};
}

std::optional<std::int64_t> rowid_of(Database& db, const std::string& table,
                                     const std::string& user_sub, const std::string& sync_id) {
  auto query = db.prepare("SELECT " + row_column_of(table) + " FROM " + table +
                          " WHERE user_sub = ?1 AND sync_id = ?2");
  query.bind(1, user_sub).bind(2, sync_id);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

nlohmann::json read_data(Database& db, const SyncKind& kind, const std::string& user_sub,
                         std::int64_t rowid) {
  std::string columns;
  // The row column is selected after the data columns only so the list ends without a trailing
  // comma; it is never read.
  for (const auto column : kind.data_columns) columns += std::string(column) + ", ";
  auto query = db.prepare("SELECT " + columns + row_column_of(kind) + " FROM " + table_of(kind) +
                          " WHERE " + row_column_of(kind) + " = ?1 AND user_sub = ?2");
  query.bind(1, rowid).bind(2, user_sub);
  if (!query.step()) throw DatabaseError("a syncable row vanished while it was read");
  nlohmann::json data = nlohmann::json::object();
  // Data columns come back at indexes 0 to n-1 in the kind's order.
  for (std::size_t i = 0; i < kind.data_columns.size(); ++i) {
    data[std::string(kind.data_columns[i])] = column_value(query, static_cast<int>(i));
  }
  for (const auto& reference : kind.references) {
    const std::string column(reference.column);
    nlohmann::json target = nullptr;
    // A local id that resolves is replaced by the target's sync_id under the wire name: a column
    // value of 7, with target row 7 holding "a1", gives "a1". A null, non-integer or unresolved id
    // gives null, and the local column is always removed.
    if (data[column].is_number_integer()) {
      if (auto id = sync_id_of(db, std::string(reference.target_table), user_sub,
                               data[column].get<std::int64_t>())) {
        target = *id;
      }
    }
    data.erase(column);
    data[std::string(reference.wire_name)] = target;
  }
  // Extras run last, on data whose references are already in wire form.
  if (kind.read_extras != nullptr) kind.read_extras(db, rowid, data);
  return data;
}

Change change_of_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                     std::int64_t rowid, const std::string& sync_id, std::int64_t revision) {
  return {std::string(kind.name), sync_id, revision, false, read_data(db, kind, user_sub, rowid)};
}

std::optional<Change> current_change(Database& db, const SyncKind& kind,
                                     const std::string& user_sub, const std::string& sync_id) {
  // A live row wins over a tombstone; with neither, nothing is returned.
  if (auto row = find_row(db, kind, user_sub, sync_id)) {
    return change_of_row(db, kind, user_sub, row->rowid, sync_id, row->revision);
  }
  if (auto tombstone = find_tombstone(db, user_sub, std::string(kind.name), sync_id)) {
    return Change{std::string(kind.name), sync_id, tombstone->revision, true, {}};
  }
  return std::nullopt;
}

std::int64_t write_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                       const std::string& sync_id, nlohmann::json data,
                       const std::optional<std::string>& conflict_of) {
  if (!data.is_object()) throw invalid_data("a record's data must be an object");
  // Each reference's wire sync_id becomes the local row id. An absent, non-text or unknown sync_id
  // stores null instead of failing.
  for (const auto& reference : kind.references) {
    const auto wire = data.find(std::string(reference.wire_name));
    nlohmann::json local = nullptr;
    if (wire != data.end() && wire->is_string()) {
      if (auto id = rowid_of(db, std::string(reference.target_table), user_sub,
                             wire->get<std::string>())) {
        local = *id;
      }
    }
    data[std::string(reference.column)] = local;
  }
  std::optional<SyncRow> existing;
  // An empty sync_id is never looked up, so it always inserts, with NULL as the sync_id.
  if (!sync_id.empty()) existing = find_row(db, kind, user_sub, sync_id);
  std::vector<std::string_view> columns;
  for (const auto column : kind.data_columns) {
    // On an update the fixed columns are left out, so they keep the values set when the row was
    // inserted.
    if (existing && std::ranges::find(kind.fixed_columns, column) != kind.fixed_columns.end()) {
      continue;
    }
    columns.push_back(column);
  }
  // check_data sees the resolved references and whether the row is new, before the conflict label
  // is added.
  if (kind.check_data != nullptr) kind.check_data(db, !existing, data);
  if (conflict_of && !kind.label_column.empty()) {
    const std::string label(kind.label_column);
    // A conflict copy's label gets kConflictLabel appended only when it is text; a null or numeric
    // label stays as it is.
    if (data[label].is_string()) data[label] = data[label].get<std::string>() + kConflictLabel;
  }

  std::int64_t rowid = 0;
  try {
    if (existing) {
      // For an update, ?1 is the row id and the columns start at ?2, so two columns give "a = ?2,
      // b = ?3".
      std::string sql = "UPDATE " + table_of(kind) + " SET ";
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += std::string(columns[i]) + " = ?" + std::to_string(i + 2);
      }
      sql += " WHERE " + row_column_of(kind) + " = ?1";
      auto update = db.prepare(sql);
      update.bind(1, existing->rowid);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        bind_value(update, static_cast<int>(i + 2), field_or_null(data, columns[i]));
      }
      update.run();
      rowid = existing->rowid;
    } else {
      // For an insert, ?1 to ?3 are user_sub, sync_id and sync_conflict_of, and the columns start
      // at ?4. sync_conflict_of is set only here, never on update.
      std::string names = "user_sub, sync_id, sync_conflict_of";
      std::string values = "?1, ?2, ?3";
      for (std::size_t i = 0; i < columns.size(); ++i) {
        names += ", " + std::string(columns[i]);
        values += ", ?" + std::to_string(i + 4);
      }
      auto insert = db.prepare("INSERT INTO " + table_of(kind) + " (" + names + ") VALUES (" +
                               values + ") RETURNING " + row_column_of(kind));
      insert.bind(1, user_sub);
      if (sync_id.empty()) {
        insert.bind_null(2);
      } else {
        insert.bind(2, sync_id);
      }
      insert.bind_optional(3, conflict_of);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        bind_value(insert, static_cast<int>(i + 4), field_or_null(data, columns[i]));
      }
      if (!insert.step()) throw DatabaseError("a new row gave no id");
      rowid = insert.integer(0);
    }
  } catch (const DatabaseError&) {
    // Database errors of either statement, including a missing RETURNING id, are reported as a
    // malformed record of this kind.
    throw invalid_data("a " + std::string(kind.name) + " record is incomplete or malformed");
  }
  // write_extras runs after the row exists, so it has the row id. It also runs outside the try, so
  // its errors are not rewritten.
  if (kind.write_extras != nullptr) kind.write_extras(db, rowid, data);
  return rowid;
}

void delete_row(Database& db, const SyncKind& kind, std::int64_t rowid) {
  // The match is on the row id alone, with no user_sub, so the id must come from a lookup already
  // scoped to the user.
  db.prepare("DELETE FROM " + table_of(kind) + " WHERE " + row_column_of(kind) + " = ?1")
      .bind(1, rowid)
      .run();
}

void mark_synced(Database& db, const SyncKind& kind, const std::string& user_sub,
                 const std::string& sync_id, std::int64_t cloud_revision) {
  // In the same statement, synced_revision takes the row's own current revision and cloud_revision
  // takes the cloud's; a missing row changes nothing.
  db.prepare("UPDATE " + table_of(kind) +
             " SET synced_revision = revision, cloud_revision = ?3"
             " WHERE user_sub = ?1 AND sync_id = ?2")
      .bind(1, user_sub)
      .bind(2, sync_id)
      .bind(3, cloud_revision)
      .run();
}

std::int64_t row_revision(Database& db, const SyncKind& kind, std::int64_t rowid) {
  auto query = db.prepare("SELECT revision FROM " + table_of(kind) + " WHERE " +
                          row_column_of(kind) + " = ?1");
  query.bind(1, rowid);
  // A missing row reads as revision 0.
  return query.step() ? query.integer(0) : 0;
}

nlohmann::json conflict_description(const Change& record, const std::string& kept_as) {
  nlohmann::json description = {{"kind", record.kind}, {"sync_id", record.sync_id}};
  // The local copy's sync_id is added only when a non-empty one is given.
  if (!kept_as.empty()) description["local_copy_sync_id"] = kept_as;
  return description;
}

}  // namespace keelory::server::sync
