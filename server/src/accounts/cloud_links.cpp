/*
 * Stores, per cloud account, its user name and attributes in cloud_links and a bounded set of its
 * refresh tokens in cloud_refresh_tokens, found by the SHA-256 hex of each token. save writes the
 * link and adds a token under one global added_order counter, then keeps only the newest
 * kKeptPerUser for that user. Tokens can be rotated in place, tied to a local session, or
 * forgotten one by one or all at once for a user.
 */
#include "accounts/cloud_links.h"

#include "auth/crypto.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// The same hash as the session store, so a presented token finds its row by exact match.
std::string hash_of(const std::string& refresh_token) {
  return hex_encode(sha256(to_bytes(refresh_token)));
}

constexpr const char* kTokenColumns = "sub, refresh_token, local_session_id";

KeptRefreshToken read_token(const Statement& row) {
  return {row.text(0), row.text(1), row.text(2)};
}

}  // namespace

void CloudLinkStore::save(const std::string& sub, const std::string& username,
                          const nlohmann::json& attributes, const std::string& refresh_token) {
  auto db = folder_.connect();
  Transaction transaction(db);
  db.prepare(
        "INSERT INTO cloud_links (sub, username, attributes_json, updated_at)"
        " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (sub) DO UPDATE SET username = excluded.username,"
        " attributes_json = excluded.attributes_json, updated_at = excluded.updated_at")
      .bind(1, sub)
      .bind(2, username)
      .bind(3, attributes.dump())
      .bind(4, iso8601_now())
      .run();
  // An empty token updates only the link.
  if (!refresh_token.empty()) {
    // added_order is one more than the largest over all users, so newer tokens always sort later;
    // a token already kept keeps its order and session.
    db.prepare(
          "INSERT INTO cloud_refresh_tokens (refresh_hash, sub, refresh_token, added_order)"
          " VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(added_order), 0) + 1"
          " FROM cloud_refresh_tokens)) ON CONFLICT (refresh_hash) DO NOTHING")
        .bind(1, hash_of(refresh_token))
        .bind(2, sub)
        .bind(3, refresh_token)
        .run();
    // Deletes every token of the user outside the kKeptPerUser newest; if the limit were 3, a
    // fourth save drops the oldest.
    db.prepare(
          "DELETE FROM cloud_refresh_tokens WHERE sub = ?1 AND refresh_hash NOT IN"
          " (SELECT refresh_hash FROM cloud_refresh_tokens WHERE sub = ?1"
          " ORDER BY added_order DESC LIMIT ?2)")
        .bind(1, sub)
        .bind(2, kKeptPerUser)
        .run();
  }
  transaction.commit();
}

std::optional<CloudLink> CloudLinkStore::find_by_sub(const std::string& sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT sub, username, attributes_json FROM cloud_links WHERE sub = ?1");
  query.bind(1, sub);
  if (!query.step()) return std::nullopt;
  auto attributes = nlohmann::json::parse(query.text(2), nullptr, false);
  // Stored text that is not a JSON array reads back as an empty array.
  if (!attributes.is_array()) attributes = nlohmann::json::array();
  return CloudLink{query.text(0), query.text(1), std::move(attributes)};
}

std::optional<KeptRefreshToken> CloudLinkStore::find_refresh_token(
    const std::string& refresh_token) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kTokenColumns +
                          " FROM cloud_refresh_tokens WHERE refresh_hash = ?1");
  query.bind(1, hash_of(refresh_token));
  if (!query.step()) return std::nullopt;
  return read_token(query);
}

// The one with the highest added_order, i.e. the last one saved.
std::optional<KeptRefreshToken> CloudLinkStore::newest_refresh_token(const std::string& sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kTokenColumns +
                          " FROM cloud_refresh_tokens WHERE sub = ?1"
                          " ORDER BY added_order DESC LIMIT 1");
  query.bind(1, sub);
  if (!query.step()) return std::nullopt;
  return read_token(query);
}

void CloudLinkStore::replace_refresh_token(const std::string& old_token,
                                           const std::string& new_token) {
  auto db = folder_.connect();
  // Rotates the token in place, keeping its sub, order and local session; nothing changes if the
  // old token is unknown or the new one is already kept.
  db.prepare(
        "UPDATE cloud_refresh_tokens SET refresh_hash = ?2, refresh_token = ?3"
        " WHERE refresh_hash = ?1"
        " AND NOT EXISTS (SELECT 1 FROM cloud_refresh_tokens WHERE refresh_hash = ?2)")
      .bind(1, hash_of(old_token))
      .bind(2, hash_of(new_token))
      .bind(3, new_token)
      .run();
}

void CloudLinkStore::bind_session(const std::string& refresh_token, const std::string& session_id) {
  auto db = folder_.connect();
  db.prepare("UPDATE cloud_refresh_tokens SET local_session_id = ?2 WHERE refresh_hash = ?1")
      .bind(1, hash_of(refresh_token))
      .bind(2, session_id)
      .run();
}

void CloudLinkStore::forget_refresh_token(const std::string& refresh_token) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM cloud_refresh_tokens WHERE refresh_hash = ?1")
      .bind(1, hash_of(refresh_token))
      .run();
}

// Reads and deletes in one transaction, answering exactly the rows it removed.
std::vector<KeptRefreshToken> CloudLinkStore::forget_refresh_tokens(const std::string& sub) {
  auto db = folder_.connect();
  Transaction transaction(db);
  std::vector<KeptRefreshToken> forgotten;
  {
    auto query = db.prepare(std::string("SELECT ") + kTokenColumns +
                            " FROM cloud_refresh_tokens WHERE sub = ?1");
    query.bind(1, sub);
    while (query.step()) forgotten.push_back(read_token(query));
  }
  db.prepare("DELETE FROM cloud_refresh_tokens WHERE sub = ?1").bind(1, sub).run();
  transaction.commit();
  return forgotten;
}

std::vector<std::string> CloudLinkStore::users_with_refresh_token() const {
  auto db = folder_.connect();
  // Each user appears once however many tokens it has.
  auto query = db.prepare("SELECT DISTINCT sub FROM cloud_refresh_tokens");
  std::vector<std::string> subs;
  while (query.step()) subs.push_back(query.text(0));
  return subs;
}

}  // namespace keelory::server
