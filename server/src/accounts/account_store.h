#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

// A local account. The e-mail (lower case) is the user name; the password
// itself is never stored, only the SRP salt and verifier made from it.
struct Account {
  std::string sub;  // UUID; every stored row of the user is keyed by it
  std::string email;
  std::string salt_hex;      // padded hex, as sent in SALT
  std::string verifier_hex;  // v = g^x mod N
  std::string created_at;
};

// Why an account cannot be added; what() is a message for people.
class AccountRefusal : public std::invalid_argument {
 public:
  enum class Reason { malformed_email, short_password, email_taken };
  AccountRefusal(Reason reason, const std::string& message)
      : std::invalid_argument(message), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

class AccountStore {
 public:
  AccountStore(DataFolder& folder, std::string pool_name)
      : folder_(folder), pool_name_(std::move(pool_name)) {}

  // Throws AccountRefusal when the e-mail is malformed, the password too
  // short, or the e-mail already taken (also when another request takes it
  // at the same moment).
  Account add(const std::string& email, const std::string& password);
  std::vector<Account> list() const;
  // Also ends the account's sign-in sessions. False when there is none.
  bool remove(const std::string& email);
  std::optional<Account> find_by_email(const std::string& email) const;
  std::optional<Account> find_by_sub(const std::string& sub) const;

  // A new salt and verifier for the same account (same `sub`); ends its
  // sign-in sessions. False when there is no such account; throws
  // AccountRefusal when the password is too short.
  bool set_password(const std::string& email, const std::string& password);
  // Whether `password` makes the account's verifier (compared in constant
  // time). An unknown user costs the same: pass nullopt.
  bool password_matches(const std::optional<Account>& account, const std::string& password) const;

  // The account of a user whose identity lives in the cloud, made or brought
  // up to date after the cloud accepted `password`: the cloud's `sub` and
  // e-mail, a verifier for this pool. An account of this computer only with
  // the same e-mail gives way when `replaceable(its sub)` says so (it holds
  // nothing); otherwise nothing is written and nullopt is answered.
  std::optional<Account> keep_cloud_account(
      const std::string& sub, const std::string& email, const std::string& password,
      const std::function<bool(const std::string& sub)>& replaceable);

  // Where the accounts live (the sign-in service keeps its state beside them).
  DataFolder& folder() const { return folder_; }

 private:
  DataFolder& folder_;
  std::string pool_name_;
};

// The least number of characters (not bytes) of a password.
inline constexpr std::size_t kMinimumPasswordLength = 8;

// Lower case, surrounding blanks removed.
std::string normalise_email(const std::string& email);

std::vector<Migration> accounts_migrations();

}  // namespace keelory::server
