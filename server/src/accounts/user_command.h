#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "accounts/account_store.h"

namespace keelory::server {

// `keelory-api user add EMAIL --password-stdin`, `user list`,
// `user remove EMAIL`. `arguments` start after "user". Reads the password
// (one line) from `in`, prints to `out`/`err`; returns the process status.
int run_user_command(const std::vector<std::string>& arguments, AccountStore& accounts,
                     std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace keelory::server
