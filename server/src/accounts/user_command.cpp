/*
 * Runs the `user` subcommands against an AccountStore. Each branch matches one exact argument
 * shape and reads a password line from `in` where needed. Success exits 0, a failure exits 1, and
 * any unmatched shape exits 2 after printing the usage text. Removal deletes the user's data
 * through the supplied remover before it removes the account.
 */
#include "accounts/user_command.h"

#include <exception>
#include <istream>
#include <ostream>

namespace keelory::server {
namespace {

constexpr const char* kUsage =
    "usage: keelory-api user add EMAIL --password-stdin\n"
    "       keelory-api user password EMAIL --password-stdin\n"
    "       keelory-api user list\n"
    "       keelory-api user remove EMAIL [--keep-data]\n";

}  // namespace

int run_user_command(const std::vector<std::string>& arguments, AccountStore& accounts,
                     const UserDataRemover& remove_data, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  if (arguments.size() == 3 && arguments[0] == "add" && arguments[2] == "--password-stdin") {
    std::string password;
    std::getline(in, password);
    // Strips a trailing CR, so that a password piped with CRLF line endings does not keep the
    // '\r'. An empty stream gives an empty password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    try {
      const auto account = accounts.add(arguments[1], password);
      out << "Added user " << account.email << " (" << account.sub << ")\n";
      return 0;
    } catch (const std::invalid_argument& error) {
      err << "keelory-api: cannot add the user: " << error.what() << "\n";
      return 1;
    }
  }
  if (arguments.size() == 3 && arguments[0] == "password" && arguments[2] == "--password-stdin") {
    std::string password;
    std::getline(in, password);
    if (!password.empty() && password.back() == '\r') password.pop_back();
    try {
      if (!accounts.set_password(arguments[1], password)) {
        err << "keelory-api: there is no user " << arguments[1] << "\n";
        return 1;
      }
      // Prints the normalised form of the email, not the text as typed.
      out << "Changed the password of " << normalise_email(arguments[1])
          << "; their sign-in sessions are ended\n";
      return 0;
    } catch (const std::invalid_argument& error) {
      err << "keelory-api: cannot change the password: " << error.what() << "\n";
      return 1;
    }
  }
  if (arguments.size() == 1 && arguments[0] == "list") {
    for (const auto& account : accounts.list()) {
      out << account.email << "\t" << account.sub << "\t" << account.created_at << "\n";
    }
    return 0;
  }
  // --keep-data is recognised only as the third argument. For example, `remove a@b --keep-data`
  // has size 3 and passes, while `remove a@b x` fails both tests and falls through to the usage
  // text.
  const bool keep_data = arguments.size() == 3 && arguments[2] == "--keep-data";
  if ((arguments.size() == 2 || keep_data) && arguments[0] == "remove") {
    const auto account = accounts.find_by_email(arguments[1]);
    if (!account) {
      err << "keelory-api: there is no user " << arguments[1] << "\n";
      return 1;
    }
    // The data goes first: a failure part way leaves the account, so the
    // same command can finish the job.
    std::size_t documents = 0;
    if (!keep_data) {
      try {
        // Counts the removed documents for the message below. Any exception returns before the
        // account is touched.
        documents = remove_data(account->sub);
      } catch (const std::exception& error) {
        err << "keelory-api: cannot remove the data of " << account->email << ": " << error.what()
            << "; the user is kept, run the command again\n";
        return 1;
      }
    }
    // Reached only after the data is gone or was kept on request.
    accounts.remove(account->email);
    if (keep_data) {
      out << "Removed user " << account->email << "; their documents and records are kept ("
          << account->sub << ")\n";
    } else {
      out << "Removed user " << account->email << " with " << documents
          << (documents == 1 ? " document" : " documents") << " and all their records\n";
    }
    return 0;
  }
  // `add EMAIL` or `password EMAIL` without the flag gets a hint before the usage text.
  if (arguments.size() == 2 && (arguments[0] == "add" || arguments[0] == "password")) {
    err << "keelory-api: give the password on standard input with --password-stdin\n";
  }
  err << kUsage;
  return 2;
}

}  // namespace keelory::server
