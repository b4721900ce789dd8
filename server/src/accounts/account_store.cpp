/*
 * Stores local accounts and declares the schema steps for accounts, sign-in sessions, cloud links
 * and shared sign-in state. Adding an account or changing its password normalises the e-mail,
 * checks the password length, then derives a new 16-byte salt and an SRP verifier from the pool
 * name, e-mail and password; only the salt and verifier are written. Lookups read columns in
 * kColumns order through read_row. Each method opens its own connection, and changes spanning
 * several statements run inside one Transaction committed at the end.
 */
#include "accounts/account_store.h"

#include <algorithm>
#include <stdexcept>

#include "auth/crypto.h"
#include "auth/srp.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

// UTF-8 code points: every byte but continuation bytes (10xxxxxx).
std::size_t character_count(const std::string& text) {
  // Example: "pässwörd" is 10 bytes, since ä and ö each take a lead byte and one continuation
  // byte, but it counts as 8 and meets the minimum; "ääää" is 8 bytes but only 4 characters, so it
  // is refused.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// Checks only the shape: one '@' with at least one byte before and after it, at most 254 bytes in
// all, and no blank, control byte, DEL, double quote or backslash. Bytes above 0x7F pass.
// Examples: "a@b" passes; "@b", "a@" and "a@b@c" fail.
bool plausible_email(const std::string& email) {
  const auto at = email.find('@');
  if (at == std::string::npos || at == 0 || at + 1 >= email.size() || email.size() > 254) {
    return false;
  }
  if (email.find('@', at + 1) != std::string::npos) return false;
  return std::none_of(email.begin(), email.end(), [](unsigned char c) {
    // The input is already trimmed by normalise_email, so only a blank inside the address, as in
    // "a b@c", can fail here.
    return c <= 0x20 || c == 0x7F || c == '"' || c == '\\';
  });
}

// Fields are read by position 0 to 4 and must follow the order of kColumns.
Account read_row(const Statement& row) {
  return {row.text(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

constexpr const char* kColumns = "sub, email, salt_hex, verifier_hex, created_at";

}  // namespace

// Each step is a name, a number and SQL. The first three build the schema step by step; the last,
// marked Dialect::postgres, repeats number 1 with BIGINT columns, an identity column for challenge
// ids and a signing_keys table. The schema declares cascades: deleting an account reaches its
// auth_sessions and cloud_links rows, and deleting a cloud link reaches its kept refresh tokens.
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
           "CREATE INDEX auth_sessions_by_user ON auth_sessions (user_sub);"},
          // What this computer keeps of a cloud account that signed in here
          // (see CloudLinkStore); the account row holds its verifier.
          {"accounts", 2,
           "CREATE TABLE cloud_links ("
           " sub TEXT PRIMARY KEY REFERENCES accounts (sub) ON DELETE CASCADE,"
           " username TEXT NOT NULL,"
           " attributes_json TEXT NOT NULL,"
           " updated_at TEXT NOT NULL);"
           "CREATE TABLE cloud_refresh_tokens ("
           " refresh_hash TEXT PRIMARY KEY,"
           " sub TEXT NOT NULL REFERENCES cloud_links (sub) ON DELETE CASCADE,"
           " refresh_token TEXT NOT NULL,"
           " local_session_id TEXT,"
           " added_order INTEGER NOT NULL);"
           "CREATE INDEX cloud_refresh_tokens_by_user ON cloud_refresh_tokens (sub, added_order);"},
          // Sign-in state that instances on one database share (SharedChallenges,
          // SharedAttempts). A single server keeps it in memory instead, and
          // these stay empty.
          {"accounts", 3,
           "CREATE TABLE signin_challenges ("
           " id INTEGER PRIMARY KEY,"
           " secret_block TEXT NOT NULL UNIQUE,"
           " client TEXT NOT NULL,"
           " user_id TEXT NOT NULL,"
           " sub TEXT NOT NULL,"
           " a_hex TEXT NOT NULL,"
           " b_hex TEXT NOT NULL,"
           " big_b_hex TEXT NOT NULL,"
           " verifier_hex TEXT NOT NULL,"
           " session TEXT NOT NULL,"
           " created_ms INTEGER NOT NULL);"
           "CREATE INDEX signin_challenges_by_user ON signin_challenges (user_id, id);"
           "CREATE INDEX signin_challenges_by_client ON signin_challenges (client, id);"
           "CREATE INDEX signin_challenges_by_age ON signin_challenges (created_ms);"
           "CREATE TABLE signin_failures ("
           " user_id TEXT NOT NULL,"
           " client TEXT NOT NULL,"
           " failures INTEGER NOT NULL,"
           " last_failure_ms INTEGER NOT NULL,"
           " locked_until_ms INTEGER NOT NULL,"
           " PRIMARY KEY (user_id, client));"
           "CREATE TABLE signin_name_failures ("
           " user_id TEXT PRIMARY KEY,"
           " failures INTEGER NOT NULL,"
           " last_failure_ms INTEGER NOT NULL,"
           " locked_until_ms INTEGER NOT NULL);"},
          // PostgreSQL: the schema above as one step, and the signing key, which
          // there lives in the database (see load_or_create_signing_key).
          {"accounts", 1,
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
           " created_at BIGINT NOT NULL,"
           " expires_at BIGINT NOT NULL,"
           " revoked BIGINT NOT NULL DEFAULT 0);"
           "CREATE INDEX auth_sessions_by_user ON auth_sessions (user_sub);"
           "CREATE TABLE cloud_links ("
           " sub TEXT PRIMARY KEY REFERENCES accounts (sub) ON DELETE CASCADE,"
           " username TEXT NOT NULL,"
           " attributes_json TEXT NOT NULL,"
           " updated_at TEXT NOT NULL);"
           "CREATE TABLE cloud_refresh_tokens ("
           " refresh_hash TEXT PRIMARY KEY,"
           " sub TEXT NOT NULL REFERENCES cloud_links (sub) ON DELETE CASCADE,"
           " refresh_token TEXT NOT NULL,"
           " local_session_id TEXT,"
           " added_order BIGINT NOT NULL);"
           "CREATE INDEX cloud_refresh_tokens_by_user ON cloud_refresh_tokens (sub, added_order);"
           "CREATE TABLE signin_challenges ("
           " id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,"
           " secret_block TEXT NOT NULL UNIQUE,"
           " client TEXT NOT NULL,"
           " user_id TEXT NOT NULL,"
           " sub TEXT NOT NULL,"
           " a_hex TEXT NOT NULL,"
           " b_hex TEXT NOT NULL,"
           " big_b_hex TEXT NOT NULL,"
           " verifier_hex TEXT NOT NULL,"
           " session TEXT NOT NULL,"
           " created_ms BIGINT NOT NULL);"
           "CREATE INDEX signin_challenges_by_user ON signin_challenges (user_id, id);"
           "CREATE INDEX signin_challenges_by_client ON signin_challenges (client, id);"
           "CREATE INDEX signin_challenges_by_age ON signin_challenges (created_ms);"
           "CREATE TABLE signin_failures ("
           " user_id TEXT NOT NULL,"
           " client TEXT NOT NULL,"
           " failures BIGINT NOT NULL,"
           " last_failure_ms BIGINT NOT NULL,"
           " locked_until_ms BIGINT NOT NULL,"
           " PRIMARY KEY (user_id, client));"
           "CREATE TABLE signin_name_failures ("
           " user_id TEXT PRIMARY KEY,"
           " failures BIGINT NOT NULL,"
           " last_failure_ms BIGINT NOT NULL,"
           " locked_until_ms BIGINT NOT NULL);"
           "CREATE TABLE signing_keys ("
           " name TEXT PRIMARY KEY,"
           " private_pem TEXT NOT NULL,"
           " created_at BIGINT NOT NULL);",
           Dialect::postgres}};
}

std::string normalise_email(const std::string& email) { return to_lower(trim(email)); }

Account AccountStore::add(const std::string& email_text, const std::string& password) {
  // The message quotes the text as the caller gave it, not the normalised form.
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
  // The same refusal serves both the early lookup and the lost race below, so a caller sees one
  // reason either way.
  const auto taken = [&] {
    return AccountRefusal(Reason::email_taken, "a user " + email + " already exists");
  };
  // This lookup alone cannot settle it: another request may insert the same e-mail before the
  // INSERT below runs.
  if (find_by_email(email)) throw taken();
  // A new random salt for each account, so two accounts with one password still get different
  // verifiers.
  const BigNum salt = BigNum::from_bytes(random_bytes(16));
  // The normalised e-mail is the SRP user id; sign-in must derive x from the same pool name and
  // user id for the verifier to match.
  const BigNum x = srp::private_value(pool_name_, email, password, salt);
  Account account{random_uuid(), email, hex_encode(srp::padded(salt)), srp::verifier(x).to_hex(),
                  iso8601_now()};
  auto db = folder_.connect();
  // ON CONFLICT (email) DO NOTHING turns a concurrent insert of the same e-mail into zero changed
  // rows instead of a constraint error.
  db.prepare(
        "INSERT INTO accounts (sub, email, salt_hex, verifier_hex, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (email) DO NOTHING")
      .bind(1, account.sub)
      .bind(2, account.email)
      .bind(3, account.salt_hex)
      .bind(4, account.verifier_hex)
      .bind(5, account.created_at)
      .run();
  // No row inserted means the e-mail was taken after the lookup above.
  if (db.changes() == 0) throw taken();
  return account;
}

namespace {

// The same derivation as in add, so each call also replaces the salt.
std::pair<std::string, std::string> salt_and_verifier(const std::string& pool_name,
                                                      const std::string& email,
                                                      const std::string& password) {
  const BigNum salt = BigNum::from_bytes(random_bytes(16));
  const BigNum x = srp::private_value(pool_name, email, password, salt);
  return {hex_encode(srp::padded(salt)), srp::verifier(x).to_hex()};
}

}  // namespace

// The length check comes before the lookup, so a short password throws even for an unknown e-mail
// instead of answering false.
bool AccountStore::set_password(const std::string& email_text, const std::string& password) {
  if (character_count(password) < kMinimumPasswordLength) {
    throw AccountRefusal(AccountRefusal::Reason::short_password,
                         "the password must have at least " +
                             std::to_string(kMinimumPasswordLength) + " characters");
  }
  const auto account = find_by_email(email_text);
  if (!account) return false;
  // The stored e-mail, not email_text, is the user id, so the verifier matches the normalised name
  // that sign-in uses.
  const auto [salt_hex, verifier_hex] = salt_and_verifier(pool_name_, account->email, password);
  auto db = folder_.connect();
  // The new verifier and the revocation of the account's sessions are committed together; sub
  // stays the same, so rows keyed by it keep their owner.
  Transaction transaction(db);
  db.prepare("UPDATE accounts SET salt_hex = ?2, verifier_hex = ?3 WHERE sub = ?1")
      .bind(1, account->sub)
      .bind(2, salt_hex)
      .bind(3, verifier_hex)
      .run();
  db.prepare("UPDATE auth_sessions SET revoked = 1 WHERE user_sub = ?1")
      .bind(1, account->sub)
      .run();
  transaction.commit();
  return true;
}

bool AccountStore::password_matches(const std::optional<Account>& account,
                                    const std::string& password) const {
  // An unknown user is checked against a random salt, so that the answer
  // takes as long as for a real one.
  const BigNum salt =
      account ? BigNum::from_hex(account->salt_hex) : BigNum::from_bytes(random_bytes(16));
  const std::string user_id = account ? account->email : std::string("unknown");
  const std::string made =
      srp::verifier(srp::private_value(pool_name_, user_id, password, salt)).to_hex();
  // The comparison runs in both cases; for an unknown user the made verifier is compared against
  // an empty string.
  const bool same = constant_time_equal(made, account ? account->verifier_hex : std::string());
  // has_value is tested only after all the work, so the unknown-user path never matches yet does
  // the same work as a real one.
  return account.has_value() && same;
}

std::optional<Account> AccountStore::keep_cloud_account(
    const std::string& sub, const std::string& email_text, const std::string& password,
    const std::function<bool(const std::string& sub)>& replaceable) {
  const std::string email = normalise_email(email_text);
  const auto [salt_hex, verifier_hex] = salt_and_verifier(pool_name_, email, password);
  auto db = folder_.connect();
  Transaction transaction(db);
  {
    // A different account holding this e-mail would clash with the UNIQUE email column on the
    // insert below, so it must give way first.
    auto other = db.prepare("SELECT sub FROM accounts WHERE email = ?1 AND sub <> ?2");
    other.bind(1, email).bind(2, sub);
    if (other.step()) {
      const std::string other_sub = other.text(0);
      // Returns before any statement has written, leaving the transaction uncommitted.
      if (!replaceable(other_sub)) return std::nullopt;
      db.prepare("DELETE FROM accounts WHERE sub = ?1").bind(1, other_sub).run();
    }
  }
  // Upsert on sub: an existing row takes the new e-mail, salt and verifier but keeps its
  // created_at; a new row gets the current time.
  db.prepare(
        "INSERT INTO accounts (sub, email, salt_hex, verifier_hex, created_at)"
        " VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (sub) DO UPDATE SET email = excluded.email,"
        " salt_hex = excluded.salt_hex, verifier_hex = excluded.verifier_hex")
      .bind(1, sub)
      .bind(2, email)
      .bind(3, salt_hex)
      .bind(4, verifier_hex)
      .bind(5, iso8601_now())
      .run();
  transaction.commit();
  return find_by_sub(sub);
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
  // Zero deleted rows means no account had that e-mail.
  return db.changes() > 0;
}

std::optional<Account> AccountStore::find_by_email(const std::string& email) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM accounts WHERE email = ?1");
  // email is UNIQUE, so at most one row can match and a single step suffices.
  query.bind(1, normalise_email(email));
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

std::optional<Account> AccountStore::find_by_sub(const std::string& sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(std::string("SELECT ") + kColumns + " FROM accounts WHERE sub = ?1");
  // The sub is matched exactly, with no normalisation.
  query.bind(1, sub);
  if (!query.step()) return std::nullopt;
  return read_row(query);
}

}  // namespace keelory::server
