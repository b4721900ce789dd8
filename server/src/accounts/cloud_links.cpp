#include "accounts/cloud_links.h"

#include "auth/crypto.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

std::string hash_of(const std::string& refresh_token) {
  return hex_encode(sha256(to_bytes(refresh_token)));
}

constexpr const char* kColumns = "sub, username, attributes_json, refresh_token, local_session_id";

CloudLink read_row(const Statement& row) {
  auto attributes = nlohmann::json::parse(row.text(2), nullptr, false);
  if (!attributes.is_array()) attributes = nlohmann::json::array();
  return {row.text(0), row.text(1), std::move(attributes), row.text(3), row.text(4)};
}

}  // namespace

void CloudLinkStore::save(const std::string& sub, const std::string& username,
                          const nlohmann::json& attributes, const std::string& refresh_token) {
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO cloud_links (sub, username, attributes_json, refresh_token, refresh_hash,"
        " local_session_id, updated_at)"
        " VALUES (?1, ?2, ?3, NULLIF(?4, ''), CASE WHEN ?4 = '' THEN NULL ELSE ?5 END, NULL, ?6)"
        " ON CONFLICT (sub) DO UPDATE SET username = excluded.username,"
        " attributes_json = excluded.attributes_json, refresh_token = excluded.refresh_token,"
        " refresh_hash = excluded.refresh_hash, updated_at = excluded.updated_at,"
        " local_session_id = CASE WHEN refresh_hash IS excluded.refresh_hash"
        " THEN local_session_id END")
      .bind(1, sub)
      .bind(2, username)
      .bind(3, attributes.dump())
      .bind(4, refresh_token)
      .bind(5, hash_of(refresh_token))
      .bind(6, iso8601_now())
      .run();
}

std::optional<CloudLink> CloudLinkStore::find_by_sub(const std::string& sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM cloud_links WHERE sub = ?1");
  query.bind(1, sub);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<CloudLink> CloudLinkStore::find_by_refresh_token(
    const std::string& refresh_token) const {
  auto db = folder_.connect();
  auto query =
      db.prepare(std::string("SELECT ") + kColumns + " FROM cloud_links WHERE refresh_hash = ?1");
  query.bind(1, hash_of(refresh_token));
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

void CloudLinkStore::bind_session(const std::string& sub, const std::string& session_id) {
  auto db = folder_.connect();
  db.prepare("UPDATE cloud_links SET local_session_id = ?2 WHERE sub = ?1")
      .bind(1, sub)
      .bind(2, session_id)
      .run();
}

void CloudLinkStore::forget_refresh_token(const std::string& sub) {
  auto db = folder_.connect();
  db.prepare(
        "UPDATE cloud_links SET refresh_token = NULL, refresh_hash = NULL,"
        " local_session_id = NULL WHERE sub = ?1")
      .bind(1, sub)
      .run();
}

std::vector<std::string> CloudLinkStore::users_with_refresh_token() const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT sub FROM cloud_links WHERE refresh_token IS NOT NULL");
  std::vector<std::string> subs;
  while (query.step()) subs.push_back(query.text(0));
  return subs;
}

}  // namespace keelory::server
