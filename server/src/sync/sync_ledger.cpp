/*
 * Keeps each user's syncable records in step between this computer and the cloud, using revisions,
 * tombstones and per-row sync bookkeeping. changes_since and apply_push answer another copy's pull
 * and push. pending, mark_pushed, resolve_conflict and apply_from_cloud are this computer's side:
 * collect what changed here, note what was sent, settle conflicts and take in the cloud's changes.
 * Every record passes through read_data on the way out, where row ids become sync_ids, and through
 * write_row on the way in, where they become row ids again. Documents bypass write_row and go
 * through the DocumentStore, so they are only added or removed. Each method opens its own
 * connection from folder_.
 */
#include "sync/sync_ledger.h"

#include <sqlite3.h>

#include <algorithm>

#include "core/http_error.h"
#include "core/random.h"
#include "documents/content_check.h"
#include "settings/settings_store.h"

namespace keelory::server::sync {
namespace {

// Appended to the label column of a conflicting copy so the user can tell the two apart, e.g.
// "Boiler service" becomes "Boiler service (conflicting copy)".
constexpr const char* kConflictLabel = " (conflicting copy)";

// A row's sync bookkeeping as find_row reads it; synced_revision and cloud_revision stay null
// until the row has once been sent to or taken from the cloud.
struct Row {
  std::int64_t rowid = 0;
  std::int64_t revision = 0;
  std::optional<std::int64_t> synced_revision;
  std::optional<std::int64_t> cloud_revision;

  // True for a row never synced or edited since its last sync: revision 7 with synced_revision 5
  // gives true, 5 with 5 gives false, and a null synced_revision gives true.
  bool changed_here() const { return !synced_revision || revision > *synced_revision; }
};

// Returns a std::string so the name can be concatenated into SQL; the name always comes from an
// entry of sync_kinds().
std::string table_of(const SyncKind& kind) { return std::string(kind.table); }

// An unknown wire name becomes an unprocessable error rather than a null, so callers can use the
// returned reference directly.
const SyncKind& kind_named(const std::string& name) {
  const auto* kind = find_sync_kind(name);
  if (kind == nullptr) throw unprocessable("unknown kind of record: " + name);
  return *kind;
}

// Maps SQL NULL to nullopt, so an unsynced row's bookkeeping columns are not read as revision 0.
std::optional<std::int64_t> optional_integer(const Statement& query, int column) {
  if (query.is_null(column)) return std::nullopt;
  return query.integer(column);
}

// Only live rows are found; a deleted record exists only as a tombstone, so callers check
// find_tombstone separately.
std::optional<Row> find_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                            const std::string& sync_id) {
  auto query = db.prepare("SELECT rowid, revision, synced_revision, cloud_revision FROM " +
                          table_of(kind) + " WHERE user_sub = ?1 AND sync_id = ?2");
  query.bind(1, user_sub).bind(2, sync_id);
  if (!query.step()) return std::nullopt;
  return Row{query.integer(0), query.integer(1), optional_integer(query, 2),
             optional_integer(query, 3)};
}

// What remains of a deleted record: the revision of its deletion, and the cloud revision it
// matched (null when the cloud never had it).
struct Tombstone {
  std::int64_t revision = 0;
  std::optional<std::int64_t> cloud_revision;
};

// Tombstones are keyed by the kind's wire name, not its table, together with the user and the
// sync_id.
std::optional<Tombstone> find_tombstone(Database& db, const std::string& user_sub,
                                        const std::string& kind, const std::string& sync_id) {
  auto query = db.prepare(
      "SELECT revision, cloud_revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3");
  query.bind(1, user_sub).bind(2, kind).bind(3, sync_id);
  if (!query.step()) return std::nullopt;
  return Tombstone{query.integer(0), optional_integer(query, 1)};
}

// Called once a record exists again or its deletion is settled; it does nothing when there is no
// tombstone.
void drop_tombstone(Database& db, const std::string& user_sub, const std::string& kind,
                    const std::string& sync_id) {
  db.prepare("DELETE FROM sync_tombstones WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3")
      .bind(1, user_sub)
      .bind(2, kind)
      .bind(3, sync_id)
      .run();
}

// Turns the current row's column into JSON by its stored type; anything other than integer, float
// or null, text included, is read as text.
nlohmann::json column_value(const Statement& query, int column) {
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

// The reverse of column_value. Booleans are stored as 1 or 0, so a true that is written reads back
// as integer 1. Integers are checked before other numbers so they are bound exactly. Arrays and
// objects are refused.
void bind_value(Statement& statement, int index, const nlohmann::json& value) {
  if (value.is_null()) {
    statement.bind_null(index);
  } else if (value.is_string()) {
    statement.bind(index, value.get<std::string>());
  } else if (value.is_boolean()) {
    statement.bind(index, static_cast<std::int64_t>(value.get<bool>() ? 1 : 0));
  } else if (value.is_number_integer()) {
    statement.bind(index, value.get<std::int64_t>());
  } else if (value.is_number()) {
    statement.bind(index, value.get<double>());
  } else {
    throw unprocessable("a record's values must be plain text, numbers or null");
  }
}

// A local row id named by another table's sync_id, and back.
std::optional<std::string> sync_id_of(Database& db, const std::string& table,
                                      const std::string& user_sub, std::int64_t id) {
  // Returns nullopt when no row with that rowid belongs to the user, and also when the row has no
  // sync_id.
  auto query = db.prepare("SELECT sync_id FROM " + table + " WHERE user_sub = ?1 AND rowid = ?2");
  query.bind(1, user_sub).bind(2, id);
  if (!query.step()) return std::nullopt;
  return query.optional_text(0);
}

// Only a row of the same user is found, so a sync_id belonging to another user's record resolves
// to nothing.
std::optional<std::int64_t> rowid_of(Database& db, const std::string& table,
                                     const std::string& user_sub, const std::string& sync_id) {
  auto query = db.prepare("SELECT rowid FROM " + table + " WHERE user_sub = ?1 AND sync_id = ?2");
  query.bind(1, user_sub).bind(2, sync_id);
  if (!query.step()) return std::nullopt;
  return query.integer(0);
}

// Row ids of other records travel as their sync_ids.
struct Reference {
  std::string_view kind;
  std::string_view column;     // local column holding a row id
  std::string_view wire_name;  // its name on the wire, holding a sync_id
  std::string_view target_table;
};
// Consulted by kind name in read_data and write_row. Maintenance records name a document, and a
// task that is another maintenance_records row.
constexpr Reference kReferences[] = {
    {"maintenance", "document_id", "document_sync_id", "documents"},
    {"maintenance", "task_id", "task_sync_id", "maintenance_records"},
};

// Builds a record in the shape it travels in: first the data columns by position, then each
// reference column replaced by its wire name, then per-kind extras. Throws DatabaseError when the
// row is not the user's or is gone.
nlohmann::json read_data(Database& db, const SyncKind& kind, const std::string& user_sub,
                         std::int64_t rowid) {
  std::string columns;
  // Each column is followed by ", " and the list ends with rowid, so the list stays well formed
  // even when data_columns is empty. Result column i is data_columns[i].
  for (const auto column : kind.data_columns) columns += std::string(column) + ", ";
  auto query = db.prepare("SELECT " + columns + "rowid FROM " + table_of(kind) +
                          " WHERE rowid = ?1 AND user_sub = ?2");
  query.bind(1, rowid).bind(2, user_sub);
  if (!query.step()) throw DatabaseError("a syncable row vanished while it was read");
  nlohmann::json data = nlohmann::json::object();
  for (std::size_t i = 0; i < kind.data_columns.size(); ++i) {
    data[std::string(kind.data_columns[i])] = column_value(query, static_cast<int>(i));
  }
  for (const auto& reference : kReferences) {
    if (reference.kind != kind.name) continue;
    const std::string column(reference.column);
    nlohmann::json target = nullptr;
    // A null or non-integer reference, or a target row that is gone, leaves the wire value null.
    if (data[column].is_number_integer()) {
      if (auto id = sync_id_of(db, std::string(reference.target_table), user_sub,
                               data[column].get<std::int64_t>())) {
        target = *id;
      }
    }
    // The local column is removed so that only the sync_id travels: document_id 12, whose document
    // has sync_id "ab12", leaves as document_sync_id "ab12".
    data.erase(column);
    data[std::string(reference.wire_name)] = target;
  }
  // Documents also carry their size and their own rowid as cloud_id. These differ between copies,
  // so same_content strips both before comparing.
  if (kind.name == "documents") {
    auto extra = db.prepare("SELECT size_bytes FROM documents WHERE rowid = ?1");
    extra.bind(1, rowid);
    if (extra.step()) data["size_bytes"] = extra.integer(0);
    data["cloud_id"] = rowid;
  }
  // A chat session carries its exchanges inline, ordered by id. They hang on the session_id text,
  // so session_id must be a string here; get throws otherwise.
  if (kind.name == "chat_sessions") {
    auto exchanges = db.prepare(
        "SELECT message, reply, references_json, timestamp FROM chat_exchanges"
        " WHERE session_id = ?1 ORDER BY id");
    exchanges.bind(1, data["session_id"].get<std::string>());
    nlohmann::json list = nlohmann::json::array();
    while (exchanges.step()) {
      list.push_back({{"message", exchanges.text(0)},
                      {"reply", exchanges.text(1)},
                      {"references_json", exchanges.text(2)},
                      {"timestamp", exchanges.text(3)}});
    }
    data["exchanges"] = std::move(list);
  }
  return data;
}

// A live change (not deleted) carrying whatever revision the caller passes: changes_since passes
// the row's own revision, pending passes the cloud revision the row matches.
Change change_of_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                     std::int64_t rowid, const std::string& sync_id, std::int64_t revision) {
  return {std::string(kind.name), sync_id, revision, false, read_data(db, kind, user_sub, rowid)};
}

// The record as this server keeps it, tombstones included.
std::optional<Change> current_change(Database& db, const SyncKind& kind,
                                     const std::string& user_sub, const std::string& sync_id) {
  if (auto row = find_row(db, kind, user_sub, sync_id)) {
    return change_of_row(db, kind, user_sub, row->rowid, sync_id, row->revision);
  }
  if (auto tombstone = find_tombstone(db, user_sub, std::string(kind.name), sync_id)) {
    return Change{std::string(kind.name), sync_id, tombstone->revision, true, {}};
  }
  return std::nullopt;
}

// Gives a session a fresh identity when the session_id it came with cannot be used.
std::string new_session_id() { return random_uuid(); }

// Replaces all of a session's exchanges: the old ones are deleted first. A missing or non-array
// list leaves the session with none. Every exchange must be an object with four string fields,
// otherwise unprocessable is thrown partway through the inserts.
void write_exchanges(Database& db, const std::string& session_id, const nlohmann::json& data) {
  db.prepare("DELETE FROM chat_exchanges WHERE session_id = ?1").bind(1, session_id).run();
  const auto exchanges = data.find("exchanges");
  if (exchanges == data.end() || !exchanges->is_array()) return;
  auto insert = db.prepare(
      "INSERT INTO chat_exchanges (session_id, message, reply, references_json, timestamp)"
      " VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const auto& exchange : *exchanges) {
    if (!exchange.is_object()) throw unprocessable("a chat exchange must be an object");
    // Reset lets the one prepared insert be reused for each exchange. Parameters 2 to 5 follow the
    // field list, matching the INSERT's column order.
    insert.reset();
    insert.bind(1, session_id);
    int index = 2;
    for (const char* field : {"message", "reply", "references_json", "timestamp"}) {
      const auto value = exchange.find(field);
      if (value == exchange.end() || !value->is_string()) {
        throw unprocessable(std::string("a chat exchange has no ") + field);
      }
      insert.bind(index++, value->get<std::string>());
    }
    insert.run();
  }
}

// A data column missing from the record is written as NULL instead of failing. The static null
// lets the function return a reference in both cases.
const nlohmann::json& field_or_null(const nlohmann::json& data, std::string_view name) {
  static const nlohmann::json null_value;
  const auto found = data.find(std::string(name));
  return found == data.end() ? null_value : *found;
}

// The user's settings come as the text of their record; only what the
// settings accept is written.
void check_settings(const nlohmann::json& data) {
  const auto text = data.find("settings_json");
  if (text == data.end() || !text->is_string()) throw unprocessable("the settings are missing");
  const auto settings = nlohmann::json::parse(text->get<std::string>(), nullptr, false);
  if (!settings.is_object()) throw unprocessable("the settings are not a JSON object");
  validate_settings(known_settings(settings));
}

// Writes a record's data into its row (made when missing). A new row gets
// `sync_id`, or a new identity when that is empty (a conflicting copy).
// Returns the row id.
std::int64_t write_row(Database& db, const SyncKind& kind, const std::string& user_sub,
                       const std::string& sync_id, nlohmann::json data,
                       const std::optional<std::string>& conflict_of = std::nullopt) {
  if (!data.is_object()) throw unprocessable("a record's data must be an object");
  // A missing or unknown target sync_id sets the local column to null, so a maintenance record
  // that names a document not stored here loses that link; sync_kinds orders documents first for
  // this reason.
  for (const auto& reference : kReferences) {
    if (reference.kind != kind.name) continue;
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
  std::optional<Row> existing;
  // An empty sync_id always inserts a new row, which is how a conflicting copy is made.
  if (!sync_id.empty()) existing = find_row(db, kind, user_sub, sync_id);
  std::vector<std::string_view> columns;
  for (const auto column : kind.data_columns) {
    // A session keeps the id its exchanges hang on.
    if (existing && kind.name == "chat_sessions" && column == "session_id") continue;
    columns.push_back(column);
  }
  // A new session keeps the session_id it came with only if it is a valid sync_id that no session
  // uses. The check has no user filter, so a clash with another user's session also gets a fresh
  // UUID.
  if (!existing && kind.name == "chat_sessions") {
    const auto id = data.find("session_id");
    const bool usable =
        id != data.end() && id->is_string() && valid_sync_id(id->get<std::string>());
    bool taken = true;
    if (usable) {
      auto query = db.prepare("SELECT 1 FROM chat_sessions WHERE session_id = ?1");
      query.bind(1, id->get<std::string>());
      taken = query.step();
    }
    if (!usable || taken) data["session_id"] = new_session_id();
  }
  if (kind.name == "settings") check_settings(data);
  // The label is marked only for a conflicting copy, of a kind that has a label column, whose
  // label is text.
  if (conflict_of && !kind.label_column.empty()) {
    const std::string label(kind.label_column);
    if (data[label].is_string()) data[label] = data[label].get<std::string>() + kConflictLabel;
  }

  std::int64_t rowid = 0;
  try {
    if (existing) {
      // ?1 is the rowid and the data columns are numbered from ?2: columns [a, b] give "a = ?2, b
      // = ?3".
      std::string sql = "UPDATE " + table_of(kind) + " SET ";
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += std::string(columns[i]) + " = ?" + std::to_string(i + 2);
      }
      sql += " WHERE rowid = ?1";
      auto update = db.prepare(sql);
      update.bind(1, existing->rowid);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        bind_value(update, static_cast<int>(i + 2), field_or_null(data, columns[i]));
      }
      update.run();
      rowid = existing->rowid;
    } else {
      // The first three parameters are fixed, so the data columns start at ?4. A NULL sync_id
      // leaves the identity to the table's triggers, and resolve_conflict reads the new sync_id
      // back afterwards.
      std::string names = "user_sub, sync_id, sync_conflict_of";
      std::string values = "?1, ?2, ?3";
      for (std::size_t i = 0; i < columns.size(); ++i) {
        names += ", " + std::string(columns[i]);
        values += ", ?" + std::to_string(i + 4);
      }
      auto insert =
          db.prepare("INSERT INTO " + table_of(kind) + " (" + names + ") VALUES (" + values + ")");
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
      insert.run();
      // The new row's rowid, which callers use to read back its revision or sync_id.
      rowid = db.last_insert_id();
    }
  } catch (const DatabaseError&) {
    // A failed write is reported as unprocessable data naming the kind, not as a server error.
    throw unprocessable("a " + std::string(kind.name) + " record is incomplete or malformed");
  }
  // The session_id is read back from the row because an existing session skipped that column, and
  // the row's own value is what its exchanges hang on.
  if (kind.name == "chat_sessions") {
    auto query = db.prepare("SELECT session_id FROM chat_sessions WHERE rowid = ?1");
    query.bind(1, rowid);
    if (query.step()) write_exchanges(db, query.text(0), data);
  }
  return rowid;
}

// Deletes by rowid only; the table's triggers record the tombstone, which apply_push then reads.
void delete_row(Database& db, const SyncKind& kind, std::int64_t rowid) {
  db.prepare("DELETE FROM " + table_of(kind) + " WHERE rowid = ?1").bind(1, rowid).run();
}

// This computer's copy now matches the cloud's revision `cloud_revision`.
void mark_synced(Database& db, const SyncKind& kind, const std::string& user_sub,
                 const std::string& sync_id, std::int64_t cloud_revision) {
  db.prepare("UPDATE " + table_of(kind) +
             " SET synced_revision = revision, cloud_revision = ?3"
             " WHERE user_sub = ?1 AND sync_id = ?2")
      .bind(1, user_sub)
      .bind(2, sync_id)
      .bind(3, cloud_revision)
      .run();
}

// Returns 0 when the row is missing.
std::int64_t row_revision(Database& db, const SyncKind& kind, std::int64_t rowid) {
  auto query = db.prepare("SELECT revision FROM " + table_of(kind) + " WHERE rowid = ?1");
  query.bind(1, rowid);
  return query.step() ? query.integer(0) : 0;
}

// Returns 0 when there is no tombstone, e.g. for a deletion of a record that was never here.
std::int64_t tombstone_revision(Database& db, const std::string& user_sub, const std::string& kind,
                                const std::string& sync_id) {
  const auto tombstone = find_tombstone(db, user_sub, kind, sync_id);
  return tombstone ? tombstone->revision : 0;
}

// Comparing what a push sends with what the cloud keeps: the same content is
// no conflict (a push whose answer was lost, sent again).
bool same_content(const Change& a, const Change& b) {
  if (a.deleted || b.deleted) return a.deleted == b.deleted;
  auto left = a.data;
  auto right = b.data;
  for (const char* server_own : {"cloud_id", "size_bytes"}) {
    left.erase(server_own);
    right.erase(server_own);
  }
  return left == right;
}

// local_copy_sync_id is included only when a conflicting copy was actually made.
nlohmann::json conflict_description(const Change& record, const std::string& kept_as) {
  nlohmann::json description = {{"kind", record.kind}, {"sync_id", record.sync_id}};
  if (!kept_as.empty()) description["local_copy_sync_id"] = kept_as;
  return description;
}

// A document from the other side, stored and indexed like an upload (but
// nothing is drafted from it: see SyncLedger::is_copy). One
// that cannot be stored (another invoice of its name is here) is refused for
// itself alone, never failing the whole transfer.
StoredDocument store_copy(Database& db, DocumentStore& documents, const StoredDocument& document,
                          std::string_view bytes) {
  // Known as a copy before its row exists: its text may be read at once.
  db.prepare("INSERT OR IGNORE INTO sync_document_copies (user_sub, sync_id) VALUES (?1, ?2)")
      .bind(1, document.user_sub)
      .bind(2, document.sync_id.value_or(""))
      .run();
  try {
    return documents.store(document, bytes);
  } catch (const DatabaseError&) {
    throw unprocessable(document.invoice_filename
                            ? "another invoice named " + *document.invoice_filename + " is stored"
                            : "the document could not be stored");
  }
}

}  // namespace

// The file type is taken from the bytes' detected content, not from the record's data. A file name
// is required, and source defaults to "documents". The other fields are optional and stay empty or
// unset when they are not text.
StoredDocument document_from_change(const std::string& user_sub, const Change& change,
                                    std::string_view bytes) {
  const auto detected = detect_document_kind(bytes);
  if (!detected) throw unprocessable("the file is not a PDF, Word or text document");
  StoredDocument document;
  document.user_sub = user_sub;
  document.sync_id = change.sync_id;
  const auto& data = change.data;
  auto text = [&](const char* key) -> std::optional<std::string> {
    const auto value = data.find(key);
    if (value == data.end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
  };
  document.filename = text("filename").value_or("");
  document.file_type = detected->media_type;
  if (document.filename.empty()) throw unprocessable("a document record has no file name");
  document.system_tag = text("system_tag").value_or("");
  document.upload_date = text("upload_date").value_or("");
  document.source = text("source").value_or("documents");
  document.equipment = text("equipment");
  document.details = text("details");
  document.invoice_filename = text("invoice_filename");
  return document;
}

// Reads up to `limit` changed rows per kind plus up to `limit` tombstones, merges them by revision
// and keeps the first `limit`. Revisions come from one counter per user, so they compare across
// tables. With limit 2, documents at 3 and 9 and maintenance at 4 give 3 and 4, next 4 and more
// true.
SyncLedger::Feed SyncLedger::changes_since(const std::string& user_sub, std::int64_t since,
                                           std::size_t limit) const {
  auto db = folder_.connect();
  Feed feed;
  bool source_full = false;
  for (const auto& kind : sync_kinds()) {
    auto query = db.prepare("SELECT rowid, sync_id, revision FROM " + table_of(kind) +
                            " WHERE user_sub = ?1 AND revision > ?2 ORDER BY revision LIMIT ?3");
    query.bind(1, user_sub).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
    std::size_t count = 0;
    while (query.step()) {
      ++count;
      feed.changes.push_back(
          change_of_row(db, kind, user_sub, query.integer(0), query.text(1), query.integer(2)));
    }
    // A source that filled its limit may hold further rows past what was read, so more is set even
    // if truncation kept all of them.
    source_full = source_full || count == limit;
  }
  auto tombstones = db.prepare(
      "SELECT kind, sync_id, revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND revision > ?2 ORDER BY revision LIMIT ?3");
  tombstones.bind(1, user_sub).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
  std::size_t count = 0;
  while (tombstones.step()) {
    ++count;
    feed.changes.push_back(
        {tombstones.text(0), tombstones.text(1), tombstones.integer(2), true, {}});
  }
  source_full = source_full || count == limit;
  std::sort(feed.changes.begin(), feed.changes.end(),
            [](const Change& a, const Change& b) { return a.revision < b.revision; });
  if (feed.changes.size() > limit) feed.changes.resize(limit);
  feed.more = source_full;
  // An empty feed keeps the cursor at `since`, so the next call asks again from the same point.
  feed.next = feed.changes.empty() ? since : feed.changes.back().revision;
  return feed;
}

// A pushed change's revision is the cloud revision its sender last matched (see pending). The
// result's status is "applied", "conflict" or "needs_file", with the revision now held for the
// record and, on a conflict, the current record.
SyncLedger::PushResult SyncLedger::apply_push(const std::string& user_sub, const Change& change,
                                              const std::string* file_bytes) {
  const auto& kind = kind_named(change.kind);
  auto db = folder_.connect();
  // Documents are handled outside a transaction. A deletion removes the document through the store
  // and reports the tombstone's revision. An existing row is already applied. A newer deletion
  // here wins. With no bytes the sender is asked for the file.
  if (kind.name == "documents") {
    // Documents never change once stored: they are added or deleted.
    const auto row = find_row(db, kind, user_sub, change.sync_id);
    if (change.deleted) {
      if (row) documents_.remove(user_sub, row->rowid);
      return {"applied", tombstone_revision(db, user_sub, change.kind, change.sync_id), {}};
    }
    if (row) return {"applied", row->revision, {}};
    // The deletion wins only when it is newer than what the sender last saw: a tombstone at 14
    // against a push based on 12 is a conflict.
    if (const auto tombstone = find_tombstone(db, user_sub, change.kind, change.sync_id);
        tombstone && tombstone->revision > change.revision) {
      return {"conflict", tombstone->revision,
              Change{change.kind, change.sync_id, tombstone->revision, true, {}}};
    }
    if (file_bytes == nullptr) return {"needs_file", 0, {}};
    const auto stored = store_copy(
        db, documents_, document_from_change(user_sub, change, *file_bytes), *file_bytes);
    drop_tombstone(db, user_sub, change.kind, change.sync_id);
    return {"applied", row_revision(db, kind, stored.id), {}};
  }

  // The other kinds are read and written inside one transaction. If the record is newer here than
  // the sender's base (e.g. 12 against 10), the push is refused with the current record, unless
  // the content is the same. A push based on 12 is accepted.
  Transaction transaction(db);
  const auto current = current_change(db, kind, user_sub, change.sync_id);
  if (current && current->revision > change.revision) {
    if (same_content(*current, change)) return {"applied", current->revision, {}};
    return {"conflict", current->revision, current};
  }
  std::int64_t revision = 0;
  if (change.deleted) {
    if (const auto row = find_row(db, kind, user_sub, change.sync_id)) {
      delete_row(db, kind, row->rowid);
    }
    // The revision comes from the tombstone the delete trigger wrote; when the record was never
    // here there may be none, giving 0.
    revision = tombstone_revision(db, user_sub, change.kind, change.sync_id);
  } else {
    const auto rowid = write_row(db, kind, user_sub, change.sync_id, change.data);
    drop_tombstone(db, user_sub, change.kind, change.sync_id);
    revision = row_revision(db, kind, rowid);
  }
  transaction.commit();
  return {"applied", revision, {}};
}

std::vector<SyncLedger::Pending> SyncLedger::pending(const std::string& user_sub) const {
  auto db = folder_.connect();
  // Deletions of records the cloud never had need not travel.
  db.prepare("DELETE FROM sync_tombstones WHERE user_sub = ?1 AND cloud_revision IS NULL")
      .bind(1, user_sub)
      .run();
  std::vector<Pending> pending;
  for (const auto& kind : sync_kinds()) {
    auto query =
        db.prepare("SELECT rowid, sync_id, revision, cloud_revision FROM " + table_of(kind) +
                   " WHERE user_sub = ?1 AND (synced_revision IS NULL"
                   " OR revision > synced_revision) ORDER BY revision");
    query.bind(1, user_sub);
    while (query.step()) {
      const auto rowid = query.integer(0);
      Pending item;
      item.change = change_of_row(db, kind, user_sub, rowid, query.text(1),
                                  optional_integer(query, 3).value_or(0));
      item.local_revision = query.integer(2);
      // Documents note their id so local_document can supply the bytes to send.
      if (kind.name == "documents") item.document_id = rowid;
      pending.push_back(std::move(item));
    }
  }
  auto tombstones = db.prepare(
      "SELECT kind, sync_id, revision, cloud_revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND cloud_revision IS NOT NULL ORDER BY revision");
  tombstones.bind(1, user_sub);
  while (tombstones.step()) {
    Pending item;
    // Column 3 is the cloud revision the deletion was based on; column 2, the tombstone's own
    // revision, is kept as local_revision.
    item.change = {tombstones.text(0), tombstones.text(1), tombstones.integer(3), true, {}};
    item.local_revision = tombstones.integer(2);
    pending.push_back(std::move(item));
  }
  return pending;
}

// A tombstone is dropped only if it is still at the revision that was sent. For a live row,
// synced_revision takes the sent local revision, not the current one: sent at 8 and edited to 9
// meanwhile, the row stays pending because 9 > 8.
void SyncLedger::mark_pushed(const std::string& user_sub, const Pending& sent,
                             std::int64_t cloud_revision) {
  const auto& kind = kind_named(sent.change.kind);
  auto db = folder_.connect();
  if (sent.change.deleted) {
    db.prepare(
          "DELETE FROM sync_tombstones WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3"
          " AND revision = ?4")
        .bind(1, user_sub)
        .bind(2, sent.change.kind)
        .bind(3, sent.change.sync_id)
        .bind(4, sent.local_revision)
        .run();
    return;
  }
  // A change made while the push was under way stays to be sent.
  db.prepare("UPDATE " + table_of(kind) +
             " SET synced_revision = ?3, cloud_revision = ?4 WHERE user_sub = ?1 AND sync_id = ?2")
      .bind(1, user_sub)
      .bind(2, sent.change.sync_id)
      .bind(3, sent.local_revision)
      .bind(4, cloud_revision)
      .run();
}

// Settles a push the cloud refused. A live local version of a kind with many records survives as a
// labelled copy with a new identity. The cloud's version then replaces or deletes the original and
// is marked synced. Records the user has one of get no copy, and nullopt is returned.
std::optional<nlohmann::json> SyncLedger::resolve_conflict(const std::string& user_sub,
                                                           const Pending& local,
                                                           const Change& current) {
  const auto& kind = kind_named(local.change.kind);
  const bool single = !kind.single_id.empty();
  auto db = folder_.connect();
  Transaction transaction(db);
  std::string copy_id;
  if (!local.change.deleted && !single) {
    // The local version lives on as a new record, to be sent next.
    const auto copy = write_row(db, kind, user_sub, "", local.change.data, local.change.sync_id);
    auto query = db.prepare("SELECT sync_id FROM " + table_of(kind) + " WHERE rowid = ?1");
    query.bind(1, copy);
    if (query.step()) copy_id = query.text(0);
  }
  const auto row = find_row(db, kind, user_sub, current.sync_id);
  // The tombstone the delete trigger just wrote is dropped, so the cloud's own deletion is not
  // queued to be sent back.
  if (current.deleted) {
    if (row) delete_row(db, kind, row->rowid);
    drop_tombstone(db, user_sub, current.kind, current.sync_id);
  } else {
    write_row(db, kind, user_sub, current.sync_id, current.data);
    drop_tombstone(db, user_sub, current.kind, current.sync_id);
    mark_synced(db, kind, user_sub, current.sync_id, current.revision);
  }
  transaction.commit();
  if (single) return std::nullopt;
  return conflict_description(current, copy_id);
}

// Applies one change pulled from the cloud. It is skipped when this row already matches that cloud
// revision or a later one. Documents are fetched and stored only when they are neither present nor
// deleted here. Other kinds run in a transaction in which the cloud's version always ends up
// written, and conflicts are appended to `conflicts`.
SyncLedger::Effect SyncLedger::apply_from_cloud(
    const std::string& user_sub, const Change& change,
    const std::function<std::string(const Change&)>& fetch_file, nlohmann::json& conflicts) {
  const auto& kind = kind_named(change.kind);
  auto db = folder_.connect();
  const auto row = find_row(db, kind, user_sub, change.sync_id);
  // A row matching cloud revision 15 ignores a change at 15, such as this computer's own push
  // coming back.
  if (row && row->cloud_revision && change.revision <= *row->cloud_revision) {
    return Effect::unchanged;
  }

  if (kind.name == "documents") {
    if (change.deleted) {
      if (!row) return Effect::unchanged;
      documents_.remove(user_sub, row->rowid);
      drop_tombstone(db, user_sub, change.kind, change.sync_id);
      return Effect::applied;
    }
    if (row) {
      mark_synced(db, kind, user_sub, change.sync_id, change.revision);
      return Effect::unchanged;
    }
    if (find_tombstone(db, user_sub, change.kind, change.sync_id)) {
      // Existing comment covers it; the document is not fetched.
      return Effect::unchanged;  // deleted here; the deletion is on its way to the cloud
    }
    const std::string bytes = fetch_file(change);
    store_copy(db, documents_, document_from_change(user_sub, change, bytes), bytes);
    mark_synced(db, kind, user_sub, change.sync_id, change.revision);
    return Effect::applied;
  }

  Transaction transaction(db);
  Effect effect = Effect::applied;
  // For the user's one record of its kind nothing is kept; the write below simply overrides the
  // local edit.
  if (row && row->changed_here() && !kind.single_id.empty()) {
    // The user's one record of its kind: the cloud's version wins.
  } else if (row && row->changed_here()) {
    // Changed on both sides since the last run: the cloud's version wins the
    // record, this computer's is kept as a copy.
    const auto local = read_data(db, kind, user_sub, row->rowid);
    const auto copy = write_row(db, kind, user_sub, "", local, change.sync_id);
    auto query = db.prepare("SELECT sync_id FROM " + table_of(kind) + " WHERE rowid = ?1");
    query.bind(1, copy);
    conflicts.push_back(conflict_description(change, query.step() ? query.text(0) : ""));
    effect = Effect::conflict;
  } else if (!row && find_tombstone(db, user_sub, change.kind, change.sync_id)) {
    // Deleted here, changed in the cloud: the cloud's version comes back.
    conflicts.push_back(conflict_description(change, ""));
    effect = Effect::conflict;
  }
  // A cloud deletion of a record that is not here changes nothing, unless it is already a
  // conflict.
  if (change.deleted) {
    if (row)
      delete_row(db, kind, row->rowid);
    else if (effect == Effect::applied)
      effect = Effect::unchanged;
  } else {
    // Marking the row synced right after the write keeps the cloud's version from showing up as
    // pending.
    write_row(db, kind, user_sub, change.sync_id, change.data);
    mark_synced(db, kind, user_sub, change.sync_id, change.revision);
  }
  // Runs in every case, including for the tombstone delete_row just wrote, so a cloud deletion is
  // not echoed back.
  drop_tombstone(db, user_sub, change.kind, change.sync_id);
  transaction.commit();
  return effect;
}

// True when any live document of the user has that sync_id.
bool SyncLedger::has_document(const std::string& user_sub, const std::string& sync_id) const {
  auto db = folder_.connect();
  return rowid_of(db, "documents", user_sub, sync_id).has_value();
}

// Like the document branch of apply_from_cloud but with the bytes already at hand; there is no
// revision or tombstone check here.
void SyncLedger::store_pulled_document(const std::string& user_sub, const Change& change,
                                       std::string_view bytes, std::int64_t cloud_revision) {
  auto db = folder_.connect();
  store_copy(db, documents_, document_from_change(user_sub, change, bytes), bytes);
  mark_synced(db, kind_named("documents"), user_sub, change.sync_id, cloud_revision);
}

// True only when the document's sync_id has an entry in sync_document_copies, which store_copy
// writes.
bool SyncLedger::is_copy(const std::string& user_sub, std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT 1 FROM documents JOIN sync_document_copies AS copies"
      " ON copies.user_sub = documents.user_sub AND copies.sync_id = documents.sync_id"
      " WHERE documents.user_sub = ?1 AND documents.id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  return query.step();
}

// Keeps one retry per user, kind and sync_id; a later change to the same record replaces the
// stored one.
void SyncLedger::keep_for_retry(const std::string& user_sub, const Change& change) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO sync_retries (user_sub, kind, sync_id, change) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT (user_sub, kind, sync_id) DO UPDATE SET change = excluded.change")
      .bind(1, user_sub)
      .bind(2, change.kind)
      .bind(3, change.sync_id)
      .bind(4, to_json(change).dump())
      .run();
}

void SyncLedger::drop_retry(const std::string& user_sub, const Change& change) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM sync_retries WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3")
      .bind(1, user_sub)
      .bind(2, change.kind)
      .bind(3, change.sync_id)
      .run();
}

// Returned oldest first. Entries that fail to parse are skipped here but stay stored until
// drop_retry removes them.
std::vector<Change> SyncLedger::retries(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT change FROM sync_retries WHERE user_sub = ?1 ORDER BY rowid");
  query.bind(1, user_sub);
  std::vector<Change> changes;
  while (query.step()) {
    // Written by keep_for_retry; one that does not read back is dropped.
    try {
      changes.push_back(change_from_json(nlohmann::json::parse(query.text(0))));
    } catch (const std::exception&) {
    }
  }
  return changes;
}

// 0 when no state has been recorded yet, i.e. a pull from the start.
std::int64_t SyncLedger::cloud_cursor(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT cloud_cursor FROM sync_state WHERE user_sub = ?1");
  query.bind(1, user_sub);
  return query.step() ? query.integer(0) : 0;
}

// The upsert touches only the cursor, leaving last_run as it is; record_run does the reverse.
void SyncLedger::set_cloud_cursor(const std::string& user_sub, std::int64_t cursor) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO sync_state (user_sub, cloud_cursor) VALUES (?1, ?2)"
        " ON CONFLICT (user_sub) DO UPDATE SET cloud_cursor = excluded.cloud_cursor")
      .bind(1, user_sub)
      .bind(2, cursor)
      .run();
}

// nullopt when no run is stored or the stored text is not valid JSON.
std::optional<nlohmann::json> SyncLedger::last_run(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT last_run FROM sync_state WHERE user_sub = ?1");
  query.bind(1, user_sub);
  if (!query.step() || query.is_null(0)) return std::nullopt;
  auto run = nlohmann::json::parse(query.text(0), nullptr, false);
  if (run.is_discarded()) return std::nullopt;
  return run;
}

void SyncLedger::record_run(const std::string& user_sub, const nlohmann::json& run) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO sync_state (user_sub, last_run) VALUES (?1, ?2)"
        " ON CONFLICT (user_sub) DO UPDATE SET last_run = excluded.last_run")
      .bind(1, user_sub)
      .bind(2, run.dump())
      .run();
}

// The document and its bytes for sending; nullopt when the store finds no such document for the
// user.
std::optional<std::pair<StoredDocument, std::string>> SyncLedger::local_document(
    const std::string& user_sub, std::int64_t document_id) const {
  auto document = documents_.find(user_sub, document_id);
  if (!document) return std::nullopt;
  std::string bytes = documents_.read_bytes(*document);
  return std::make_pair(std::move(*document), std::move(bytes));
}

// The sync_id and local revision of a document; nullopt when it is missing or has no sync_id.
std::optional<std::pair<std::string, std::int64_t>> SyncLedger::document_identity(
    const std::string& user_sub, std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query =
      db.prepare("SELECT sync_id, revision FROM documents WHERE user_sub = ?1 AND id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  if (!query.step() || query.is_null(0)) return std::nullopt;
  return std::make_pair(query.text(0), query.integer(1));
}

}  // namespace keelory::server::sync
