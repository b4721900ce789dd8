/*
 * Keeps maintenance records and invoice fields in SQL tables, with every statement scoped to the
 * owner's `sub`, and each public method opening its own connection from the data folder. Reads go
 * through `kColumns` and `read_row`. Writes go through `bind_fields`, whose parameters 1 to 20
 * serve both `insert_row` and `update_row`; those two then add the owner and the id. `add_drafts`,
 * `complete` and `forget_invoice` run several statements in one transaction so that they land
 * together. `to_task_json` shapes a record for the wire, and `maintenance_migrations` supplies the
 * schema steps for SQLite plus a single PostgreSQL step.
 */
#include "maintenance/maintenance_store.h"

namespace keelory::server::maintenance {
namespace {

// The positions here are the indices `read_row` uses (0 is id, 20 is schedule_from), so a new
// column must go at the same place here, in `read_row`, in `bind_fields` and in both write
// statements.
constexpr const char* kColumns =
    "id, status, task, summary, interval, equipment, technician, cost, invoice_filename,"
    " document_id, document_filename, page_number, last_completed_date, next_due_date,"
    " upload_date, engine_hours, task_id, fingerprint, schedule_note, due_hours, schedule_from";

// A NULL column gives nullopt rather than 0.0, so an unknown cost or reading stays distinct from a
// real zero.
std::optional<double> optional_real(const Statement& row, int column) {
  if (row.is_null(column)) return std::nullopt;
  return row.real(column);
}

// Columns declared NOT NULL (status, task, summary, interval, upload_date, fingerprint,
// schedule_note) are read as plain text. The nullable ones are read as optionals.
MaintenanceRecord read_row(const Statement& row) {
  MaintenanceRecord r;
  r.id = row.integer(0);
  r.status = row.text(1);
  r.task = row.text(2);
  r.summary = row.text(3);
  r.interval = row.text(4);
  r.equipment = row.optional_text(5);
  r.technician = row.optional_text(6);
  r.cost = optional_real(row, 7);
  r.invoice_filename = row.optional_text(8);
  r.document_id = row.optional_integer(9);
  r.document_filename = row.optional_text(10);
  // The column holds a 64-bit integer, which is narrowed to the record's int.
  if (auto page = row.optional_integer(11)) r.page_number = static_cast<int>(*page);
  r.last_completed_date = row.optional_text(12);
  r.next_due_date = row.optional_text(13);
  r.upload_date = row.text(14);
  r.engine_hours = optional_real(row, 15);
  r.task_id = row.optional_integer(16);
  r.fingerprint = row.text(17);
  r.schedule_note = row.text(18);
  r.due_hours = optional_real(row, 19);
  r.schedule_from = row.optional_text(20);
  return r;
}

// An empty optional binds SQL NULL, so the column reads back as nullopt through `optional_real`
// and never as 0.
void bind_optional_real(Statement& statement, int index, const std::optional<double>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind_null(index);
  }
}

// Same as the real variant: an empty optional becomes NULL.
void bind_optional_integer(Statement& statement, int index,
                           const std::optional<std::int64_t>& value) {
  if (value) {
    statement.bind(index, *value);
  } else {
    statement.bind_null(index);
  }
}

// Parameters 1 to 20 in column order after the id.
void bind_fields(Statement& statement, const MaintenanceRecord& r) {
  // The numbers match both the VALUES list of `insert_row` and the SET list of `update_row`, which
  // is why the two share this helper. Parameters 21 and 22 are left for the callers.
  statement.bind(1, r.status).bind(2, r.task).bind(3, r.summary).bind(4, r.interval);
  statement.bind_optional(5, r.equipment).bind_optional(6, r.technician);
  bind_optional_real(statement, 7, r.cost);
  statement.bind_optional(8, r.invoice_filename);
  bind_optional_integer(statement, 9, r.document_id);
  statement.bind_optional(10, r.document_filename);
  // The int page number is widened to the 64-bit binding, and an absent one binds NULL.
  bind_optional_integer(statement, 11,
                        r.page_number ? std::optional<std::int64_t>(*r.page_number) : std::nullopt);
  statement.bind_optional(12, r.last_completed_date).bind_optional(13, r.next_due_date);
  statement.bind(14, r.upload_date);
  bind_optional_real(statement, 15, r.engine_hours);
  bind_optional_integer(statement, 16, r.task_id);
  statement.bind(17, r.fingerprint).bind(18, r.schedule_note);
  bind_optional_real(statement, 19, r.due_hours);
  statement.bind_optional(20, r.schedule_from);
}

// Any id already in `r` is ignored. The new row's id comes from `last_insert_id` and is returned
// for the caller to store. The caller's connection is used so the insert can sit inside its
// transaction, as in `add_drafts` and `complete`.
std::int64_t insert_row(Database& db, const std::string& user_sub, const MaintenanceRecord& r) {
  auto insert = db.prepare(
      "INSERT INTO maintenance_records (status, task, summary, interval, equipment, technician,"
      " cost, invoice_filename, document_id, document_filename, page_number,"
      " last_completed_date, next_due_date, upload_date, engine_hours, task_id, fingerprint,"
      " schedule_note, due_hours, schedule_from, user_sub)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18,"
      " ?19, ?20, ?21)");
  bind_fields(insert, r);
  insert.bind(21, user_sub);
  insert.run();
  return db.last_insert_id();
}

// Overwrites every field except id and owner. Matching on both user_sub and id means another
// user's id changes nothing, and `changes()` then reports 0, so the result is false.
bool update_row(Database& db, const std::string& user_sub, const MaintenanceRecord& r) {
  auto update = db.prepare(
      "UPDATE maintenance_records SET status = ?1, task = ?2, summary = ?3, interval = ?4,"
      " equipment = ?5, technician = ?6, cost = ?7, invoice_filename = ?8, document_id = ?9,"
      " document_filename = ?10, page_number = ?11, last_completed_date = ?12,"
      " next_due_date = ?13, upload_date = ?14, engine_hours = ?15, task_id = ?16,"
      " fingerprint = ?17, schedule_note = ?18, due_hours = ?19, schedule_from = ?20"
      " WHERE user_sub = ?21 AND id = ?22");
  bind_fields(update, r);
  update.bind(21, user_sub).bind(22, r.id);
  update.run();
  return db.changes() > 0;
}

// Writes an explicit JSON null for a missing value, so these keys are always present. The fields
// set at the end of `to_task_json` are omitted instead.
void put_optional(nlohmann::json& json, const char* key, const std::optional<std::string>& value) {
  json[key] = value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::vector<Migration> maintenance_migrations() {
  // The SQLite steps are versions 1 to 3. Step 3 fills schedule_from for confirmed tasks that have
  // a schedule note, using the first 10 characters (the yyyy-MM-dd part) of the last completion,
  // or of upload_date when there is none. The PostgreSQL entry is version 1 and creates the schema
  // with its last step already applied, including the fingerprint index.
  return {{"maintenance", 1,
           "CREATE TABLE maintenance_records ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " user_sub TEXT NOT NULL,"
           " status TEXT NOT NULL,"
           " task TEXT NOT NULL, summary TEXT NOT NULL, interval TEXT NOT NULL,"
           " equipment TEXT, technician TEXT, cost REAL, invoice_filename TEXT,"
           " document_id INTEGER, document_filename TEXT, page_number INTEGER,"
           " last_completed_date TEXT, next_due_date TEXT,"
           " upload_date TEXT NOT NULL,"
           " engine_hours REAL, task_id INTEGER,"
           " fingerprint TEXT NOT NULL DEFAULT '',"
           " schedule_note TEXT NOT NULL DEFAULT '');"
           "CREATE INDEX maintenance_by_user ON maintenance_records (user_sub, status);"
           "CREATE INDEX maintenance_by_document ON maintenance_records (user_sub, document_id);"
           "CREATE TABLE maintenance_invoice_fields ("
           " document_id INTEGER PRIMARY KEY,"
           " user_sub TEXT NOT NULL,"
           " fields TEXT NOT NULL);"
           "CREATE TABLE engine_hours_readings ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " user_sub TEXT NOT NULL,"
           " reading_date TEXT NOT NULL,"
           " hours REAL NOT NULL);"
           "CREATE INDEX engine_hours_by_user ON engine_hours_readings (user_sub, reading_date);"},
          // Drafting looks up every found task by its fingerprint inside its
          // write transaction: without this, each lookup read all the user's
          // tasks, and a long manual held the database for minutes.
          {"maintenance", 2,
           "CREATE INDEX maintenance_by_fingerprint"
           " ON maintenance_records (user_sub, fingerprint, status);"},
          // Hours intervals are due at a reading as well as on a day, and
          // their day moves with each reading: tasks keep the reading and the
          // day they count from (the tasks from before count from their last
          // completion, else from when they were made).
          {"maintenance", 3,
           "ALTER TABLE maintenance_records ADD COLUMN due_hours REAL;"
           "ALTER TABLE maintenance_records ADD COLUMN schedule_from TEXT;"
           "UPDATE maintenance_records"
           " SET schedule_from = substr(COALESCE(last_completed_date, upload_date), 1, 10)"
           " WHERE status = 'confirmed' AND schedule_note <> '';"},
          // PostgreSQL: the schema above after its last step. The engine
          // hours readings are engine_hours_migrations()'s there.
          {"maintenance", 1,
           "CREATE TABLE maintenance_records ("
           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
           " user_sub TEXT NOT NULL,"
           " status TEXT NOT NULL,"
           " task TEXT NOT NULL, summary TEXT NOT NULL, interval TEXT NOT NULL,"
           " equipment TEXT, technician TEXT, cost DOUBLE PRECISION, invoice_filename TEXT,"
           " document_id BIGINT, document_filename TEXT, page_number BIGINT,"
           " last_completed_date TEXT, next_due_date TEXT,"
           " upload_date TEXT NOT NULL,"
           " engine_hours DOUBLE PRECISION, task_id BIGINT,"
           " fingerprint TEXT NOT NULL DEFAULT '',"
           " schedule_note TEXT NOT NULL DEFAULT '',"
           " due_hours DOUBLE PRECISION, schedule_from TEXT);"
           "CREATE INDEX maintenance_by_user ON maintenance_records (user_sub, status);"
           "CREATE INDEX maintenance_by_document ON maintenance_records (user_sub, document_id);"
           "CREATE INDEX maintenance_by_fingerprint"
           " ON maintenance_records (user_sub, fingerprint, status);"
           "CREATE TABLE maintenance_invoice_fields ("
           " document_id BIGINT PRIMARY KEY,"
           " user_sub TEXT NOT NULL,"
           " fields TEXT NOT NULL);",
           Dialect::postgres}};
}

// The summary gets the schedule note appended after a space when the note is non-empty.
// document_id goes out as a string, so 42 becomes "42".
nlohmann::json to_task_json(const MaintenanceRecord& r) {
  nlohmann::json json = {
      {"id", r.id},
      {"task", r.task},
      {"summary", r.schedule_note.empty() ? r.summary : r.summary + " " + r.schedule_note},
      {"interval", r.interval},
      {"status", r.status},
      {"cost", r.cost ? nlohmann::json(*r.cost) : nlohmann::json(nullptr)},
      {"upload_date", r.upload_date},
      {"document_id",
       r.document_id ? nlohmann::json(std::to_string(*r.document_id)) : nlohmann::json(nullptr)},
  };
  put_optional(json, "equipment", r.equipment);
  put_optional(json, "technician", r.technician);
  put_optional(json, "invoice_filename", r.invoice_filename);
  put_optional(json, "last_completed_date", r.last_completed_date);
  put_optional(json, "next_due_date", r.next_due_date);
  if (r.document_filename) json["document_filename"] = *r.document_filename;
  if (r.page_number) json["page_number"] = *r.page_number;
  if (r.engine_hours) json["engine_hours"] = *r.engine_hours;
  if (r.due_hours) json["due_hours"] = *r.due_hours;
  if (r.task_id) json["task_id"] = *r.task_id;
  return json;
}

std::vector<MaintenanceRecord> MaintenanceStore::list(const std::string& user_sub,
                                                      const std::string& status) const {
  // The order clause is built only from these fixed strings; status itself is bound. Confirmed:
  // `next_due_date IS NULL` is false for dated tasks, so they sort first, and yyyy-MM-dd text
  // sorts as dates do. Completed: newest first by completion, falling back to upload_date. Any
  // other status sorts by id.
  std::string order = "id";
  if (status == kConfirmed) order = "next_due_date IS NULL, next_due_date, id";
  if (status == kCompleted) order = "COALESCE(last_completed_date, upload_date) DESC, id DESC";
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM maintenance_records WHERE user_sub = ?1 AND status = ?2"
                          " ORDER BY " +
                          order);
  query.bind(1, user_sub).bind(2, status);
  std::vector<MaintenanceRecord> records;
  while (query.step()) records.push_back(read_row(query));
  return records;
}

// Returns nullopt both for an id that does not exist and for one owned by another user.
std::optional<MaintenanceRecord> MaintenanceStore::find(const std::string& user_sub,
                                                        std::int64_t id) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns +
                          " FROM maintenance_records WHERE user_sub = ?1 AND id = ?2");
  query.bind(1, user_sub).bind(2, id);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

// The passed id is replaced by the one the database assigns.
MaintenanceRecord MaintenanceStore::insert(const std::string& user_sub, MaintenanceRecord record) {
  auto db = folder_.connect();
  record.id = insert_row(db, user_sub, record);
  return record;
}

bool MaintenanceStore::update(const std::string& user_sub, const MaintenanceRecord& record) {
  auto db = folder_.connect();
  return update_row(db, user_sub, record);
}

// `changes()` counts the rows this DELETE removed, so the result is false when the id is missing
// or belongs to someone else.
bool MaintenanceStore::remove(const std::string& user_sub, std::int64_t id) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM maintenance_records WHERE user_sub = ?1 AND id = ?2")
      .bind(1, user_sub)
      .bind(2, id)
      .run();
  return db.changes() > 0;
}

// A single prepared lookup is reused for each draft and reset before it is rebound. Completed
// records do not block a fingerprint. Because inserts made earlier in the loop are visible to the
// lookup, duplicates within one batch are added once. For example, given drafts A, B and B′, where
// A's fingerprint is already on a task and B′ shares B's fingerprint, only B is added and the
// result is 1.
int MaintenanceStore::add_drafts(const std::string& user_sub,
                                 const std::vector<MaintenanceRecord>& drafts) {
  auto db = folder_.connect();
  Transaction transaction(db);
  auto known = db.prepare(
      "SELECT 1 FROM maintenance_records WHERE user_sub = ?1 AND fingerprint = ?2"
      " AND status IN ('draft', 'confirmed')");
  int added = 0;
  for (const auto& draft : drafts) {
    known.reset();
    known.bind(1, user_sub).bind(2, draft.fingerprint);
    if (known.step()) continue;
    insert_row(db, user_sub, draft);
    ++added;
  }
  // The commit comes only after every draft has been checked, so the returned count describes what
  // was written.
  transaction.commit();
  return added;
}

// Only drafts go. Confirmed and completed records keep their document_id.
void MaintenanceStore::remove_drafts_of(const std::string& user_sub, std::int64_t document_id) {
  auto db = folder_.connect();
  db.prepare(
        "DELETE FROM maintenance_records WHERE user_sub = ?1 AND document_id = ?2"
        " AND status = 'draft'")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
}

// The history row is inserted first and gets its id from the insert. The task update runs in the
// same transaction, so the two commit together.
MaintenanceRecord MaintenanceStore::complete(const std::string& user_sub,
                                             const MaintenanceRecord& task,
                                             MaintenanceRecord history) {
  auto db = folder_.connect();
  Transaction transaction(db);
  history.id = insert_row(db, user_sub, history);
  update_row(db, user_sub, task);
  transaction.commit();
  return history;
}

// An upsert keyed on document_id: saving again for the same document replaces both the fields and
// the owner. The JSON is stored as dumped text.
void MaintenanceStore::save_invoice_fields(const std::string& user_sub, std::int64_t document_id,
                                           const nlohmann::json& fields) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO maintenance_invoice_fields (document_id, user_sub, fields) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (document_id) DO UPDATE SET user_sub = excluded.user_sub,"
        " fields = excluded.fields")
      .bind(1, document_id)
      .bind(2, user_sub)
      .bind(3, fields.dump())
      .run();
}

// Parses the text written by `save_invoice_fields`. nlohmann's `parse` throws if the stored text
// is not valid JSON.
std::optional<nlohmann::json> MaintenanceStore::invoice_fields(const std::string& user_sub,
                                                               std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT fields FROM maintenance_invoice_fields WHERE user_sub = ?1 AND document_id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  if (!query.step()) return std::nullopt;
  return nlohmann::json::parse(query.text(0));
}

// Both steps share one transaction. The UPDATE touches only rows that name an invoice, so drafts
// and tasks read from a manual keep their document_id.
void MaintenanceStore::forget_invoice(const std::string& user_sub, std::int64_t document_id) {
  auto db = folder_.connect();
  Transaction transaction(db);
  db.prepare("DELETE FROM maintenance_invoice_fields WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  db.prepare(
        "UPDATE maintenance_records SET invoice_filename = NULL, document_id = NULL"
        " WHERE user_sub = ?1 AND document_id = ?2 AND invoice_filename IS NOT NULL")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  transaction.commit();
}

// COUNT(*) always yields exactly one row, so the result of `step` is not checked. Records of every
// status are counted.
int MaintenanceStore::records_naming_invoice(const std::string& user_sub,
                                             const std::string& invoice_filename) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT COUNT(*) FROM maintenance_records WHERE user_sub = ?1 AND invoice_filename = ?2");
  query.bind(1, user_sub).bind(2, invoice_filename);
  query.step();
  return static_cast<int>(query.integer(0));
}

}  // namespace keelory::server::maintenance
