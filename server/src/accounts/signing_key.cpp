/*
 * Gives the server's RSA signing key: from a PEM file in the data folder unless the database is
 * PostgreSQL, otherwise from the signing_keys row named "current", generating and inserting a key
 * when that row is missing.
 */
#include "accounts/signing_key.h"

#include <optional>
#include <string>

#include "core/time_text.h"

namespace keelory::server {
namespace {

constexpr const char* kCurrent = "current";

std::optional<RsaKey> stored_key(Database& db) {
  auto query = db.prepare("SELECT private_pem FROM signing_keys WHERE name = ?1");
  query.bind(1, std::string(kCurrent));
  if (!query.step()) return std::nullopt;
  return RsaKey::from_pem(query.text(0));
}

}  // namespace

RsaKey load_or_create_signing_key(DataFolder& folder) {
  auto db = folder.connect();
  if (db.dialect() != Dialect::postgres) {
    return RsaKey::load_or_create(folder.root() / "keys" / "signing-key.pem");
  }
  if (auto key = stored_key(db)) return std::move(*key);
  const RsaKey made = RsaKey::generate();
  db.prepare(
        "INSERT INTO signing_keys (name, private_pem, created_at) VALUES (?1, ?2, ?3)"
        " ON CONFLICT (name) DO NOTHING")
      .bind(1, std::string(kCurrent))
      .bind(2, made.private_pem())
      .bind(3, unix_now())
      .run();
  // Read the row back rather than return `made`: if another instance inserted first, DO NOTHING
  // kept its key, and every instance must sign with that one.
  if (auto key = stored_key(db)) return std::move(*key);
  throw DatabaseError("the signing key could not be kept in the database");
}

}  // namespace keelory::server
