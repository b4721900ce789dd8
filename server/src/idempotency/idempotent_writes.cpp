#include "idempotency/idempotent_writes.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>

#include "auth/crypto.h"
#include "core/http_error.h"
#include "core/server_log.h"
#include "core/time_text.h"

namespace keelory::server::idempotency {
namespace {

// Every route that creates or completes something: a repeated click or a
// retried request must not write it twice.
struct GuardedRoute {
  std::string_view method;
  std::string_view pattern;
};

constexpr GuardedRoute kGuardedRoutes[] = {
    {"POST", "/maintenance/add"},
    {"PATCH", "/maintenance/tasks/{id}/complete"},
    {"PATCH", "/maintenance/drafts/{id}/accept"},
    {"POST", "/maintenance/upload"},
    {"POST", "/service-logs"},
    {"POST", "/maintenance/engine-hours"},
    {"POST", "/documents/upload"},
    // A question is written into its session with its answer.
    {"POST", "/chat/"},
};

constexpr std::size_t kMaxKeyLength = 255;

std::string checked_key(const std::string& key) {
  bool visible = !key.empty() && key.size() <= kMaxKeyLength;
  for (const char c : key) {
    if (c < 0x21 || c > 0x7E) visible = false;
  }
  if (!visible) {
    throw bad_request("Idempotency-Key: must be 1 to 255 visible ASCII characters");
  }
  return key;
}

void add_field(std::string& text, std::string_view field) {
  text += std::to_string(field.size());
  text += ':';
  text += field;
}

// What the key is bound to: the method, the path and the body. A multipart
// body is taken by its parts, as its boundary differs between two sendings of
// the same form.
std::string fingerprint_of(const Request& request) {
  std::string text;
  add_field(text, request.method);
  add_field(text, request.path);
  if (request.form.empty()) {
    add_field(text, request.body);
  } else {
    for (const auto& part : request.form) {
      add_field(text, part.name);
      add_field(text, part.filename);
      add_field(text, part.content);
    }
  }
  return hex_encode(sha256(to_bytes(text)));
}

HttpError reused_key(const std::string& method, const std::string& path) {
  return unprocessable("Idempotency-Key: this key was already used for another request (" +
                       method + " " + path + "). Send a new key for a new action.");
}

struct KeptAnswer {
  std::string fingerprint;
  std::string method;
  std::string path;
  Response response;
};

}  // namespace

std::vector<Migration> idempotency_migrations() {
  return {{"idempotency", 1,
           "CREATE TABLE idempotency_keys ("
           " user_sub TEXT NOT NULL,"
           " idempotency_key TEXT NOT NULL,"
           " fingerprint TEXT NOT NULL,"
           " method TEXT NOT NULL,"
           " path TEXT NOT NULL,"
           " status INTEGER NOT NULL,"
           " content_type TEXT NOT NULL,"
           " headers TEXT NOT NULL,"
           " body BLOB NOT NULL,"
           " created_at INTEGER NOT NULL,"
           " PRIMARY KEY (user_sub, idempotency_key));"
           "CREATE INDEX idempotency_keys_by_age ON idempotency_keys (created_at);"},
          {"idempotency", 1,
           "CREATE TABLE idempotency_keys ("
           " user_sub TEXT NOT NULL,"
           " idempotency_key TEXT NOT NULL,"
           " fingerprint TEXT NOT NULL,"
           " method TEXT NOT NULL,"
           " path TEXT NOT NULL,"
           " status BIGINT NOT NULL,"
           " content_type TEXT NOT NULL,"
           " headers TEXT NOT NULL,"
           " body BYTEA NOT NULL,"
           " created_at BIGINT NOT NULL,"
           " PRIMARY KEY (user_sub, idempotency_key));"
           "CREATE INDEX idempotency_keys_by_age ON idempotency_keys (created_at);",
           Dialect::postgres}};
}

namespace {

// The advisory lock class of a key's run; another class than the store's
// write lock (a one-number key), so they never meet.
constexpr std::int64_t kRunLockClass = 0x4b49;  // "KI"

// While one instance runs a key's request, the same key on another instance
// sharing the PostgreSQL database waits for it: the running one holds a
// transaction-level advisory lock on a connection of its own, released when
// that connection's transaction ends, or when the instance dies and
// PostgreSQL drops the connection, so that a crash never leaves a key
// locked. Nullopt when `deadline` passed first.
std::optional<Database> lock_across_instances(const DataFolder& folder, const std::string& user_sub,
                                              const std::string& key,
                                              std::chrono::steady_clock::time_point deadline) {
  auto db = folder.connect();
  db.execute("BEGIN");
  // Keys of 1-255 characters: the lock is on a hash of them (a clash makes
  // two unrelated requests take turns, nothing worse).
  for (;;) {
    bool held = false;
    {
      auto attempt = db.prepare(
          "SELECT pg_try_advisory_xact_lock(CAST(?1 AS INTEGER),"
          " hashtext(CAST(?2 AS TEXT) || ' ' || CAST(?3 AS TEXT)))");
      attempt.bind(1, kRunLockClass).bind(2, user_sub).bind(3, key);
      held = attempt.step() && attempt.integer(0) == 1;
    }
    if (held) return db;
    if (std::chrono::steady_clock::now() >= deadline) {
      db.execute("ROLLBACK");
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Ends the lock's transaction, so that its connection goes back to the pool.
struct InstanceLock {
  std::optional<Database> db;
  ~InstanceLock() {
    if (!db) return;
    try {
      db->execute("ROLLBACK");
    } catch (const std::exception&) {
      // The connection is lost, and the lock with it.
    }
  }
};

}  // namespace

IdempotentWrites::IdempotentWrites(DataFolder& folder, Clock now,
                                   std::chrono::milliseconds repeat_wait)
    : folder_(folder), now_(now ? std::move(now) : Clock(unix_now)), repeat_wait_(repeat_wait) {}

void IdempotentWrites::sweep() {
  auto db = folder_.connect();
  db.prepare("DELETE FROM idempotency_keys WHERE created_at <= ?1")
      .bind(1, now_() - kKeptSeconds)
      .run();
}

Response IdempotentWrites::run(const Request& request, const Handler& handler) {
  const auto header = request.header(kKeyHeader);
  if (!header) return handler(request);
  const Slot slot{request.user_sub, checked_key(*header)};
  const std::string fingerprint = fingerprint_of(request);

  const auto kept_answer = [&]() -> std::optional<KeptAnswer> {
    auto db = folder_.connect();
    auto query = db.prepare(
        "SELECT fingerprint, method, path, status, content_type, headers, body"
        " FROM idempotency_keys WHERE user_sub = ?1 AND idempotency_key = ?2 AND created_at > ?3");
    query.bind(1, slot.first).bind(2, slot.second).bind(3, now_() - kKeptSeconds);
    if (!query.step()) return std::nullopt;
    KeptAnswer kept{query.text(0), query.text(1), query.text(2), {}};
    kept.response.status = static_cast<int>(query.integer(3));
    kept.response.content_type = query.text(4);
    const auto headers = nlohmann::json::parse(query.text(5), nullptr, false);
    if (headers.is_object()) {
      for (const auto& [name, value] : headers.items()) {
        if (value.is_string()) kept.response.headers[name] = value.get<std::string>();
      }
    }
    kept.response.body = query.text(6);
    kept.response.headers[kReplayedHeader] = "true";
    return kept;
  };

  const auto deadline = std::chrono::steady_clock::now() + repeat_wait_;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      const auto running = running_.find(slot);
      if (running != running_.end()) {
        if (running->second.fingerprint != fingerprint) {
          throw reused_key(request.method, request.path);
        }
        if (finished_.wait_until(lock, deadline) == std::cv_status::timeout &&
            running_.contains(slot)) {
          throw HttpError(409, kStillRunningDetail);
        }
        continue;
      }
      if (auto kept = kept_answer()) {
        if (kept->fingerprint != fingerprint) throw reused_key(kept->method, kept->path);
        return std::move(kept->response);
      }
      running_.emplace(slot, Running{fingerprint});
      break;
    }
  }

  // The slot is ours until the answer is kept (or the request failed).
  struct Release {
    IdempotentWrites& self;
    const Slot& slot;
    ~Release() {
      {
        std::lock_guard lock(self.mutex_);
        self.running_.erase(slot);
      }
      self.finished_.notify_all();
    }
  } release{*this, slot};

  // The same key may be running on another instance: waited for as above.
  InstanceLock across;
  if (folder_.dialect() == Dialect::postgres) {
    across.db = lock_across_instances(folder_, slot.first, slot.second, deadline);
    if (!across.db) throw HttpError(409, kStillRunningDetail);
    if (auto kept = kept_answer()) {
      if (kept->fingerprint != fingerprint) throw reused_key(kept->method, kept->path);
      return std::move(kept->response);
    }
  }

  const auto keep = [&](const Response& response) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : response.headers) headers[name] = value;
    auto db = folder_.connect();
    const auto now = now_();
    Transaction transaction(db);
    db.prepare("DELETE FROM idempotency_keys WHERE created_at <= ?1")
        .bind(1, now - kKeptSeconds)
        .run();
    db.prepare(
          "INSERT INTO idempotency_keys (user_sub, idempotency_key, fingerprint,"
          " method, path, status, content_type, headers, body, created_at)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
          " ON CONFLICT (user_sub, idempotency_key) DO UPDATE SET"
          " fingerprint = excluded.fingerprint, method = excluded.method,"
          " path = excluded.path, status = excluded.status,"
          " content_type = excluded.content_type, headers = excluded.headers,"
          " body = excluded.body, created_at = excluded.created_at")
        .bind(1, slot.first)
        .bind(2, slot.second)
        .bind(3, fingerprint)
        .bind(4, request.method)
        .bind(5, request.path)
        .bind(6, response.status)
        .bind(7, response.content_type)
        .bind(8, headers.dump())
        .bind_blob(9, response.body)
        .bind(10, now)
        .run();
    transaction.commit();
  };

  // A refusal or failure (thrown, or an answer of 400 and above) wrote
  // nothing and is not kept: the same key sent again, after the user has
  // put right what was refused, runs again and gets the answer of now.
  Response response = handler(request);
  if (response.status < 400) {
    // The write is done: its answer is given even when it cannot be kept
    // (a full disk, say), as a retry would then write once more either way.
    try {
      keep(response);
    } catch (const std::exception& error) {
      log_line("an answer could not be kept for its Idempotency-Key: " + loggable_reason(error));
    }
  }
  return response;
}

void IdempotentWrites::guard_writes(Router& router) {
  for (const auto& route : kGuardedRoutes) {
    router.wrap(std::string(route.method), std::string(route.pattern),
                [this](Handler handler) -> Handler {
                  return [this, handler = std::move(handler)](const Request& request) {
                    return run(request, handler);
                  };
                });
  }
}

}  // namespace keelory::server::idempotency
