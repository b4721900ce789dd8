#include "sync/sync_kinds.h"

#include <algorithm>

#include "core/failure.h"
#include "core/random.h"
#include "settings/settings_store.h"

namespace keelory::server::sync {
namespace {

// ---- Documents ----

// Their size (for the offline pull's progress) and `cloud_id`, the id their
// file is downloaded by. Both are the server's own, not the user's data.
void read_document_extras(Database& db, std::int64_t rowid, nlohmann::json& data) {
  auto extra = db.prepare("SELECT size_bytes FROM documents WHERE id = ?1");
  extra.bind(1, rowid);
  if (extra.step()) data["size_bytes"] = extra.integer(0);
  data["cloud_id"] = rowid;
}

// ---- Conversations: a session travels with its exchanges ----

void read_exchanges(Database& db, std::int64_t, nlohmann::json& data) {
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

// A new session takes the id it came with unless that is unusable or taken
// here (a conflicting copy), then a new one.
void check_session(Database& db, bool new_row, nlohmann::json& data) {
  if (!new_row) return;
  const auto id = data.find("session_id");
  const bool usable = id != data.end() && id->is_string() && valid_sync_id(id->get<std::string>());
  bool taken = true;
  if (usable) {
    auto query = db.prepare("SELECT 1 FROM chat_sessions WHERE session_id = ?1");
    query.bind(1, id->get<std::string>());
    taken = query.step();
  }
  if (!usable || taken) data["session_id"] = random_uuid();
}

void write_exchanges(Database& db, std::int64_t rowid, const nlohmann::json& data) {
  auto session = db.prepare("SELECT session_id FROM chat_sessions WHERE rowid = ?1");
  session.bind(1, rowid);
  if (!session.step()) return;
  const std::string session_id = session.text(0);
  db.prepare("DELETE FROM chat_exchanges WHERE session_id = ?1").bind(1, session_id).run();
  const auto exchanges = data.find("exchanges");
  if (exchanges == data.end() || !exchanges->is_array()) return;
  auto insert = db.prepare(
      "INSERT INTO chat_exchanges (session_id, message, reply, references_json, timestamp)"
      " VALUES (?1, ?2, ?3, ?4, ?5)");
  for (const auto& exchange : *exchanges) {
    if (!exchange.is_object()) throw invalid_data("a chat exchange must be an object");
    insert.reset();
    insert.bind(1, session_id);
    int index = 2;
    for (const char* field : {"message", "reply", "references_json", "timestamp"}) {
      const auto value = exchange.find(field);
      if (value == exchange.end() || !value->is_string()) {
        throw invalid_data(std::string("a chat exchange has no ") + field);
      }
      insert.bind(index++, value->get<std::string>());
    }
    insert.run();
  }
}

// ---- Settings ----

// The user's settings come as the text of their record; only what the
// settings accept is written.
void check_settings(Database&, bool, nlohmann::json& data) {
  const auto text = data.find("settings_json");
  if (text == data.end() || !text->is_string()) throw invalid_data("the settings are missing");
  const auto settings = nlohmann::json::parse(text->get<std::string>(), nullptr, false);
  if (!settings.is_object()) throw invalid_data("the settings are not a JSON object");
  validate_settings(known_settings(settings));
}

}  // namespace

const std::vector<SyncKind>& sync_kinds() {
  static const std::vector<SyncKind> kinds = {
      {.name = "documents",
       .table = "documents",
       .data_columns = {"filename", "file_type", "system_tag", "upload_date", "source",
                        "equipment", "details", "invoice_filename"},
       .label_column = "",
       .has_file = true,
       .read_extras = read_document_extras},
      {.name = "maintenance",
       .table = "maintenance_records",
       .data_columns = {"status", "task", "summary", "interval", "equipment", "technician",
                        "cost", "invoice_filename", "document_id", "document_filename",
                        "page_number", "last_completed_date", "next_due_date", "upload_date",
                        "engine_hours", "task_id", "fingerprint", "schedule_note", "due_hours",
                        "schedule_from"},
       .label_column = "task",
       // The document a record was drafted from, and the task it was done for.
       .references = {{"document_id", "document_sync_id", "documents"},
                      {"task_id", "task_sync_id", "maintenance_records"}}},
      // The engine's hour-meter readings: each a record of its own, never in
      // conflict (two copies' readings are both kept).
      {.name = "engine_hours",
       .table = "engine_hours_readings",
       .data_columns = {"engine", "reading_date", "hours", "new_meter"},
       .label_column = ""},
      {.name = "service_logs",
       .table = "service_logs",
       .data_columns = {"system", "technician", "date", "details"},
       .label_column = "system"},
      {.name = "chat_sessions",
       .table = "chat_sessions",
       .data_columns = {"session_id", "title", "start_time", "last_activity"},
       .label_column = "title",
       .row_column = "rowid",
       // A session keeps the id its exchanges hang on.
       .fixed_columns = {"session_id"},
       .read_extras = read_exchanges,
       .check_data = check_session,
       .write_extras = write_exchanges},
      {.name = "settings",
       .table = "user_settings",
       .data_columns = {"settings_json"},
       .label_column = "",
       .single_id = "settings",
       .row_column = "rowid",
       .check_data = check_settings},
  };
  return kinds;
}

const SyncKind* find_sync_kind(std::string_view name) {
  for (const auto& kind : sync_kinds()) {
    if (kind.name == name) return &kind;
  }
  return nullptr;
}

const SyncKind* find_sync_kind_by_table(std::string_view table) {
  for (const auto& kind : sync_kinds()) {
    if (kind.table == table) return &kind;
  }
  return nullptr;
}

bool valid_sync_id(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

}  // namespace keelory::server::sync
