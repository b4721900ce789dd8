#include "accounts/user_command.h"

#include <istream>
#include <ostream>

namespace keelory::server {
namespace {

constexpr const char* kUsage =
    "usage: keelory-api user add EMAIL --password-stdin\n"
    "       keelory-api user list\n"
    "       keelory-api user remove EMAIL\n";

}  // namespace

int run_user_command(const std::vector<std::string>& arguments, AccountStore& accounts,
                     std::istream& in, std::ostream& out, std::ostream& err) {
  if (arguments.size() == 3 && arguments[0] == "add" && arguments[2] == "--password-stdin") {
    std::string password;
    std::getline(in, password);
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
  if (arguments.size() == 1 && arguments[0] == "list") {
    for (const auto& account : accounts.list()) {
      out << account.email << "\t" << account.sub << "\t" << account.created_at << "\n";
    }
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "remove") {
    if (!accounts.remove(arguments[1])) {
      err << "keelory-api: there is no user " << arguments[1] << "\n";
      return 1;
    }
    out << "Removed user " << normalise_email(arguments[1]) << "\n";
    return 0;
  }
  if (arguments.size() == 2 && arguments[0] == "add") {
    err << "keelory-api: give the password on standard input with --password-stdin\n";
  }
  err << kUsage;
  return 2;
}

}  // namespace keelory::server
