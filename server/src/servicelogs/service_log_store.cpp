/*
 * Keeps service logs in one database table, in rows tied to a user_sub. Every method opens its own
 * connection from the data folder. Every query filters on user_sub, so a user can only list, read,
 * change or delete their own rows. read_row maps the shared column order onto a ServiceLogEntry.
 */
#include "servicelogs/service_log_store.h"

namespace keelory::server {
namespace {

ServiceLogEntry read_row(const Statement& row) {
  // Columns must come in the order id, system, technician, date, details, as in both SELECTs,
  // matching the field order of ServiceLogEntry.
  return {row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

}  // namespace

std::vector<Migration> service_log_migrations() {
  // The index on (user_sub, date) serves list's filter and its date ordering.
  return {{"servicelogs", 1,
           "CREATE TABLE service_logs ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " user_sub TEXT NOT NULL,"
           " system TEXT NOT NULL,"
           " technician TEXT NOT NULL,"
           " date TEXT NOT NULL,"
           " details TEXT NOT NULL);"
           "CREATE INDEX service_logs_by_user ON service_logs (user_sub, date);"}};
}

nlohmann::json to_service_log_json(const ServiceLogEntry& entry) {
  return {{"id", entry.id},
          {"system", entry.system},
          {"technician", entry.technician},
          {"date", entry.date},
          {"details", entry.details}};
}

// Dates are ISO 8601 text, so sorting the strings in descending order puts the newest first; on
// equal dates, the higher (later-created) id comes first.
std::vector<ServiceLogEntry> ServiceLogStore::list(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT id, system, technician, date, details FROM service_logs WHERE user_sub = ?1"
      " ORDER BY date DESC, id DESC");
  query.bind(1, user_sub);
  std::vector<ServiceLogEntry> entries;
  while (query.step()) entries.push_back(read_row(query));
  return entries;
}

std::optional<ServiceLogEntry> ServiceLogStore::find(const std::string& user_sub,
                                                     std::int64_t id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT id, system, technician, date, details FROM service_logs"
      " WHERE user_sub = ?1 AND id = ?2");
  query.bind(1, user_sub).bind(2, id);
  // A log that exists but belongs to another user gives nullopt, as an absent one does.
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

// Any id passed in is ignored; the row's new id comes from last_insert_id on this same connection.
ServiceLogEntry ServiceLogStore::create(const std::string& user_sub, ServiceLogEntry entry) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO service_logs (user_sub, system, technician, date, details)"
        " VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, user_sub)
      .bind(2, entry.system)
      .bind(3, entry.technician)
      .bind(4, entry.date)
      .bind(5, entry.details)
      .run();
  entry.id = db.last_insert_id();
  return entry;
}

bool ServiceLogStore::update(const std::string& user_sub, const ServiceLogEntry& entry) {
  auto db = folder_.connect();
  db.prepare(
        "UPDATE service_logs SET system = ?1, technician = ?2, date = ?3, details = ?4"
        " WHERE user_sub = ?5 AND id = ?6")
      .bind(1, entry.system)
      .bind(2, entry.technician)
      .bind(3, entry.date)
      .bind(4, entry.details)
      .bind(5, user_sub)
      .bind(6, entry.id)
      .run();
  // Zero changed rows means no row had this id for this user, which callers report as not found.
  return db.changes() > 0;
}

bool ServiceLogStore::remove(const std::string& user_sub, std::int64_t id) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM service_logs WHERE user_sub = ?1 AND id = ?2")
      .bind(1, user_sub)
      .bind(2, id)
      .run();
  // Deleting another user's log changes nothing and returns false, the same as a missing id.
  return db.changes() > 0;
}

}  // namespace keelory::server
