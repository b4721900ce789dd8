#include "sync/record_identity.h"

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "core/http_error.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {
namespace {

// How clients name a record of each kind: the column and JSON field of the
// key they use in paths and bodies.
struct KeyedKind {
  std::string_view kind;
  std::string_view key;  // column and JSON field
  bool numeric;          // a row id
};

constexpr KeyedKind kKeyedKinds[] = {
    {"documents", "id", true},
    {"maintenance", "id", true},
    {"service_logs", "id", true},
    {"chat_sessions", "session_id", false},
};

const KeyedKind& keyed(std::string_view kind) {
  for (const auto& keyed_kind : kKeyedKinds) {
    if (keyed_kind.kind == kind) return keyed_kind;
  }
  throw std::logic_error("no record identity for kind " + std::string(kind));
}

std::string table_of(std::string_view kind) {
  const SyncKind* sync_kind = find_sync_kind(kind);
  if (sync_kind == nullptr) throw std::logic_error("unknown sync kind " + std::string(kind));
  return std::string(sync_kind->table);
}

// Every route that changes or deletes one record, and where it names it: a
// path segment or a field of its JSON body.
struct GuardedRoute {
  std::string_view method;
  std::string_view pattern;
  std::string_view kind;
  std::string_view path_param;  // "" when named in the body
  std::string_view body_field;
};

constexpr GuardedRoute kGuardedRoutes[] = {
    {"DELETE", "/documents/{id}", "documents", "id", ""},
    {"PATCH", "/maintenance/drafts/{id}/accept", "maintenance", "id", ""},
    {"PATCH", "/maintenance/drafts/{id}/edit", "maintenance", "id", ""},
    {"PATCH", "/maintenance/tasks/{id}/complete", "maintenance", "id", ""},
    {"PATCH", "/maintenance/tasks/{id}/reschedule", "maintenance", "id", ""},
    {"DELETE", "/maintenance/{id}", "maintenance", "id", ""},
    {"PUT", "/service-logs/{id}", "service_logs", "id", ""},
    {"DELETE", "/service-logs/{id}", "service_logs", "id", ""},
    {"DELETE", "/chat/history/{session_id}", "chat_sessions", "session_id", ""},
    // A question asked in an existing session is written into it.
    {"POST", "/chat/", "chat_sessions", "", "session_id"},
};

// The record's key as the request names it; nullopt when it names none the
// route could act on (the route answers that as it always has).
std::optional<std::string> requested_key(const Request& request, const GuardedRoute& route) {
  if (!route.path_param.empty()) {
    const auto found = request.path_params.find(std::string(route.path_param));
    if (found == request.path_params.end()) return std::nullopt;
    return found->second;
  }
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return std::nullopt;
  const auto field = body.find(std::string(route.body_field));
  if (field == body.end() || !field->is_string() || field->get<std::string>().empty()) {
    return std::nullopt;
  }
  return field->get<std::string>();
}

void bind_key(Statement& statement, int index, const KeyedKind& kind, const std::string& key) {
  if (!kind.numeric) {
    statement.bind(index, key);
    return;
  }
  std::int64_t id = 0;
  const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), id);
  // Not a row id: it matches no row.
  statement.bind(index, error == std::errc() && end == key.data() + key.size() ? id : -1);
}

// The key of a record in its wire form, as text.
std::optional<std::string> key_of(const nlohmann::json& record, const KeyedKind& kind) {
  if (!record.is_object()) return std::nullopt;
  const auto field = record.find(std::string(kind.key));
  if (field == record.end()) return std::nullopt;
  if (field->is_number_integer()) return std::to_string(field->get<std::int64_t>());
  if (field->is_string()) return field->get<std::string>();
  return std::nullopt;
}

}  // namespace

RecordDescriber RecordIdentity::describer(std::string_view kind_name) const {
  const KeyedKind& kind = keyed(kind_name);
  const std::string select = "SELECT " + std::string(kind.key) + ", sync_id FROM " +
                             table_of(kind_name) + " WHERE user_sub = ?1";
  return [this, &kind, select](const std::string& user_sub, nlohmann::json& records) {
    auto db = folder_.connect();
    if (records.is_object()) {
      const auto key = key_of(records, kind);
      if (!key) return;
      auto query = db.prepare(select + " AND " + std::string(kind.key) + " = ?2");
      query.bind(1, user_sub);
      bind_key(query, 2, kind, *key);
      if (query.step() && !query.is_null(1)) records["sync_id"] = query.text(1);
      return;
    }
    if (!records.is_array() || records.empty()) return;
    // One query for the whole list.
    std::unordered_map<std::string, std::string> sync_ids;
    auto query = db.prepare(select);
    query.bind(1, user_sub);
    while (query.step()) {
      if (!query.is_null(1)) sync_ids.emplace(query.text(0), query.text(1));
    }
    for (auto& record : records) {
      const auto key = key_of(record, kind);
      if (!key) continue;
      const auto found = sync_ids.find(*key);
      if (found != sync_ids.end()) record["sync_id"] = found->second;
    }
  };
}

void RecordIdentity::guard_writes(Router& router) const {
  for (const auto& route : kGuardedRoutes) {
    const KeyedKind& kind = keyed(route.kind);
    const std::string select = "SELECT sync_id FROM " + table_of(route.kind) +
                               " WHERE user_sub = ?1 AND " + std::string(kind.key) + " = ?2";
    // Checked before the route's handler runs, not in its transaction: a
    // row's sync_id is never rewritten, and ids are not reused (row ids
    // count up, session ids are random), so the record that holds this key
    // now is the one the handler changes, or it is gone and the handler
    // finds nothing.
    router.wrap(std::string(route.method), std::string(route.pattern),
                [this, &route, &kind, select](Handler handler) -> Handler {
                  return [this, &route, &kind, select,
                          handler = std::move(handler)](const Request& request) {
                    const auto claimed = request.header(kSyncIdHeader);
                    const auto key = claimed ? requested_key(request, route) : std::nullopt;
                    if (key) {
                      auto db = folder_.connect();
                      auto query = db.prepare(select);
                      query.bind(1, request.user_sub);
                      bind_key(query, 2, kind, *key);
                      // Another user's record, or none: the handler answers
                      // as for any record the user does not have.
                      if (query.step() && query.text(0) != *claimed) {
                        throw HttpError(409, kRecordChangedDetail);
                      }
                    }
                    return handler(request);
                  };
                });
  }
}

}  // namespace keelory::server::sync
