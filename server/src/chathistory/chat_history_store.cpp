/*
 * Keeps chat sessions and their exchanges in two tables created by one migration. Each method
 * opens its own connection from folder_ and matches on user_sub, so rows are only reached through
 * their owner. append_exchange either continues a session the user owns or creates a new one, then
 * adds the exchange, all inside one transaction. Deletes touch chat_sessions only and rely on the
 * ON DELETE CASCADE clause to take the exchanges with them. size_bytes totals the stored text for
 * one user.
 */
#include "chathistory/chat_history_store.h"

#include "core/failure.h"
#include "core/random.h"
#include "core/time_text.h"

namespace keelory::server {

std::vector<Migration> chat_history_migrations() {
  // The index on (user_sub, last_activity) serves the session listing, and the index on
  // (session_id, id) serves reading exchanges in order.
  return {{"chathistory", 1,
           "CREATE TABLE chat_sessions ("
           " session_id TEXT PRIMARY KEY,"
           " user_sub TEXT NOT NULL,"
           " title TEXT NOT NULL,"
           " start_time TEXT NOT NULL,"
           " last_activity TEXT NOT NULL);"
           "CREATE INDEX chat_sessions_by_user ON chat_sessions (user_sub, last_activity);"
           "CREATE TABLE chat_exchanges ("
           " id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " session_id TEXT NOT NULL REFERENCES chat_sessions (session_id) ON DELETE CASCADE,"
           " message TEXT NOT NULL,"
           " reply TEXT NOT NULL,"
           " references_json TEXT NOT NULL DEFAULT '[]',"
           " timestamp TEXT NOT NULL);"
           "CREATE INDEX chat_exchanges_by_session ON chat_exchanges (session_id, id);"}};
}

std::string ChatHistoryStore::append_exchange(const std::string& user_sub,
                                              const std::optional<std::string>& session_id,
                                              const std::string& title_if_new,
                                              const std::string& message, const std::string& reply,
                                              const nlohmann::json& references) {
  const std::string now = iso8601_now();
  auto db = folder_.connect();
  // The ownership check, the session write and the exchange insert are grouped in one transaction
  // that is committed only at the end.
  Transaction transaction(db);
  std::string id;
  // An empty session id is treated like a missing one and starts a new session.
  if (session_id && !session_id->empty()) {
    auto owned = db.prepare("SELECT 1 FROM chat_sessions WHERE session_id = ?1 AND user_sub = ?2");
    owned.bind(1, *session_id).bind(2, user_sub);
    // A session owned by someone else fails the same way as one that does not exist.
    if (!owned.step()) throw record_not_found("Chat session not found");
    id = *session_id;
    db.prepare("UPDATE chat_sessions SET last_activity = ?1 WHERE session_id = ?2")
        .bind(1, now)
        .bind(2, id)
        .run();
  } else {
    // A new session gets a random UUID, and ?4 is bound once so start_time and last_activity are
    // equal.
    id = random_uuid();
    db.prepare(
          "INSERT INTO chat_sessions (session_id, user_sub, title, start_time, last_activity)"
          " VALUES (?1, ?2, ?3, ?4, ?4)")
        .bind(1, id)
        .bind(2, user_sub)
        .bind(3, title_if_new)
        .bind(4, now)
        .run();
  }
  db.prepare(
        "INSERT INTO chat_exchanges (session_id, message, reply, references_json, timestamp)"
        " VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, id)
      .bind(2, message)
      .bind(3, reply)
      .bind(4, references.is_array() ? references.dump() : std::string("[]"))
      .bind(5, now)
      .run();
  transaction.commit();
  return id;
}

std::vector<ChatSessionSummary> ChatHistoryStore::sessions(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT session_id, title, start_time FROM chat_sessions WHERE user_sub = ?1"
      " ORDER BY last_activity DESC, rowid DESC");
  query.bind(1, user_sub);
  std::vector<ChatSessionSummary> result;
  while (query.step()) result.push_back({query.text(0), query.text(1), query.text(2)});
  return result;
}

std::optional<std::vector<ChatExchangeEntry>> ChatHistoryStore::exchanges(
    const std::string& user_sub, const std::string& session_id) const {
  auto db = folder_.connect();
  auto owned = db.prepare("SELECT 1 FROM chat_sessions WHERE session_id = ?1 AND user_sub = ?2");
  owned.bind(1, session_id).bind(2, user_sub);
  // An unknown or foreign session gives no value, while an owned session gives a vector, which may
  // be empty.
  if (!owned.step()) return std::nullopt;
  auto query = db.prepare(
      "SELECT message, reply, references_json, timestamp FROM chat_exchanges"
      " WHERE session_id = ?1 ORDER BY id");
  query.bind(1, session_id);
  std::vector<ChatExchangeEntry> result;
  while (query.step()) {
    // Parsing without exceptions turns unreadable stored JSON into a discarded value, which the
    // next line replaces with an empty array.
    auto references = nlohmann::json::parse(query.text(2), nullptr, false);
    if (!references.is_array()) references = nlohmann::json::array();
    result.push_back({query.text(0), query.text(1), std::move(references), query.text(3)});
  }
  return result;
}

bool ChatHistoryStore::delete_session(const std::string& user_sub, const std::string& session_id) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM chat_sessions WHERE session_id = ?1 AND user_sub = ?2")
      .bind(1, session_id)
      .bind(2, user_sub)
      .run();
  // changes() reports the rows removed by this DELETE, so the result is true only when this user
  // owned the session.
  return db.changes() > 0;
}

void ChatHistoryStore::delete_all(const std::string& user_sub) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM chat_sessions WHERE user_sub = ?1").bind(1, user_sub).run();
}

std::int64_t ChatHistoryStore::size_bytes(const std::string& user_sub) const {
  auto db = folder_.connect();
  // Casting to BLOB makes LENGTH count bytes rather than characters. The query adds message, reply
  // and references of the user's exchanges to the titles of all the user's sessions, and COALESCE
  // gives 0 for an empty sum. For example, one session titled "Oil?" holding the exchange "hi",
  // "ok", "[]" totals 2+2+2+4 = 10. Ids and timestamps are not counted.
  auto query = db.prepare(
      "SELECT COALESCE(SUM(LENGTH(CAST(e.message AS BLOB)) + LENGTH(CAST(e.reply AS BLOB))"
      " + LENGTH(CAST(e.references_json AS BLOB))), 0)"
      " + (SELECT COALESCE(SUM(LENGTH(CAST(title AS BLOB))), 0) FROM chat_sessions"
      "    WHERE user_sub = ?1)"
      " FROM chat_exchanges e JOIN chat_sessions s ON s.session_id = e.session_id"
      " WHERE s.user_sub = ?1");
  query.bind(1, user_sub);
  query.step();
  return query.integer(0);
}

}  // namespace keelory::server
