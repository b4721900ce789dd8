/*
 * Records one row per sign-in session in auth_sessions, keyed by a random session id and holding
 * only the SHA-256 hex of its random refresh token. Lookups hash the presented token and accept a
 * row only while it is unrevoked and unexpired; revocation sets a flag and never deletes the row.
 */
#include "accounts/auth_session_store.h"

#include "auth/crypto.h"
#include "core/random.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// 30 days: 30 × 24 × 3600 = 2,592,000 seconds.
constexpr std::int64_t kRefreshLifetimeSeconds = 30 * 24 * 3600;

// Hex of SHA-256, so a given token always maps to the same stored value and lookups can match on
// it.
std::string hash_of(const std::string& refresh_token) {
  return hex_encode(sha256(to_bytes(refresh_token)));
}

}  // namespace

AuthSessionStore::Created AuthSessionStore::create(const std::string& user_sub) {
  // 48 random bytes give a 64-character base64url token; only the caller receives the token
  // itself.
  Created created{random_uuid(), base64url_encode(random_bytes(48))};
  const auto now = unix_now();
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO auth_sessions (session_id, user_sub, refresh_hash, created_at, expires_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, created.session_id)
      .bind(2, user_sub)
      .bind(3, hash_of(created.refresh_token))
      .bind(4, now)
      .bind(5, now + kRefreshLifetimeSeconds)
      .run();
  return created;
}

std::optional<AuthSessionStore::Active> AuthSessionStore::find_by_refresh_token(
    const std::string& refresh_token) const {
  auto db = folder_.connect();
  // expires_at must be strictly later than now, so a session is already refused at its exact
  // expiry second.
  auto query = db.prepare(
      "SELECT session_id, user_sub FROM auth_sessions"
      " WHERE refresh_hash = ?1 AND revoked = 0 AND expires_at > ?2");
  query.bind(1, hash_of(refresh_token)).bind(2, unix_now());
  if (!query.step()) return std::nullopt;
  return Active{query.text(0), query.text(1)};
}

bool AuthSessionStore::is_active(const std::string& session_id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT 1 FROM auth_sessions WHERE session_id = ?1 AND revoked = 0 AND expires_at > ?2");
  query.bind(1, session_id).bind(2, unix_now());
  return query.step();
}

void AuthSessionStore::revoke_refresh_token(const std::string& refresh_token) {
  auto db = folder_.connect();
  // A token that matches no row changes nothing and raises no error.
  db.prepare("UPDATE auth_sessions SET revoked = 1 WHERE refresh_hash = ?1")
      .bind(1, hash_of(refresh_token))
      .run();
}

void AuthSessionStore::revoke_session(const std::string& session_id) {
  auto db = folder_.connect();
  db.prepare("UPDATE auth_sessions SET revoked = 1 WHERE session_id = ?1")
      .bind(1, session_id)
      .run();
}

void AuthSessionStore::revoke_all(const std::string& user_sub) {
  auto db = folder_.connect();
  db.prepare("UPDATE auth_sessions SET revoked = 1 WHERE user_sub = ?1").bind(1, user_sub).run();
}

}  // namespace keelory::server
