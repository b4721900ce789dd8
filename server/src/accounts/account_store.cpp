#include "accounts/account_store.h"

#include <algorithm>
#include <stdexcept>

#include "auth/srp.h"
#include "core/random.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// UTF-8 code points: every byte but continuation bytes (10xxxxxx).
std::size_t character_count(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

bool plausible_email(const std::string& email) {
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.size() > 254) {
    return false;
  }
  if (email.find('@', at + 1) != std::string::npos) return false;
  return std::none_of(email.begin(), email.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7F || c == '"' || c == '\\';
  });
}

Account read_row(const Statement& row) {
  return {row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

constexpr const char* kColumns = "sub, email, salt_hex, verifier_hex, created_at";

}  // namespace

std::vector<Migration> accounts_migrations() {
  return {{"accounts", 1,
           "CREATE TABLE accounts ("
           " sub TEXT PRIMARY KEY,"
           " email TEXT NOT NULL UNIQUE,"
           " salt_hex TEXT NOT NULL,"
           " verifier_hex TEXT NOT NULL,"
           " created_at TEXT NOT NULL);"
           "CREATE TABLE auth_sessions ("
           " session_id TEXT PRIMARY KEY,"
           " user_sub TEXT NOT NULL REFERENCES accounts (sub) ON DELETE CASCADE,"
           " refresh_hash TEXT NOT NULL UNIQUE,"
           " created_at INTEGER NOT NULL,"
           " expires_at INTEGER NOT NULL,"
           " revoked INTEGER NOT NULL DEFAULT 0);"
           "CREATE INDEX auth_sessions_by_user ON auth_sessions (user_sub);"}};
}

std::string normalise_email(const std::string& email) {
  const auto first = email.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = email.find_last_not_of(" \t\r\n");
  std::string result = email.substr(first, last - first + 1);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

Account AccountStore::add(const std::string& email_text, const std::string& password) {
  const std::string email = normalise_email(email_text);
  using Reason = AccountRefusal::Reason;
  if (!plausible_email(email)) {
    throw AccountRefusal(Reason::malformed_email,
                         "\"" + email_text + "\" is not an e-mail address");
  }
  if (character_count(password) < kMinimumPasswordLength) {
    throw AccountRefusal(Reason::short_password, "the password must have at least " +
                                                     std::to_string(kMinimumPasswordLength) +
                                                     " characters");
  }
  const auto taken = [&] {
    return AccountRefusal(Reason::email_taken, "a user " + email + " already exists");
  };
  if (find_by_email(email)) throw taken();
  const BigNum salt = BigNum::from_bytes(random_bytes(16));
  const BigNum x = srp::private_value(pool_name_, email, password, salt);
  Account account{random_uuid(), email, hex_encode(srp::padded(salt)), srp::verifier(x).to_hex(),
                  iso8601_now()};
  auto db = folder_.connect();
  db.prepare(
        "INSERT INTO accounts (sub, email, salt_hex, verifier_hex, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (email) DO NOTHING")
      .bind(1, account.sub)
      .bind(2, account.email)
      .bind(3, account.salt_hex)
      .bind(4, account.verifier_hex)
      .bind(5, account.created_at)
      .run();
  if (db.changes() == 0) throw taken();
  return account;
}

std::vector<Account> AccountStore::list() const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM accounts ORDER BY email");
  std::vector<Account> accounts;
  while (query.step()) accounts.push_back(read_row(query));
  return accounts;
}

bool AccountStore::remove(const std::string& email) {
  auto db = folder_.connect();
  db.prepare("DELETE FROM accounts WHERE email = ?1").bind(1, normalise_email(email)).run();
  return db.changes() > 0;
}

std::optional<Account> AccountStore::find_by_email(const std::string& email) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM accounts WHERE email = ?1");
  query.bind(1, normalise_email(email));
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<Account> AccountStore::find_by_sub(const std::string& sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM accounts WHERE sub = ?1");
  query.bind(1, sub);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

}  // namespace keelory::server
