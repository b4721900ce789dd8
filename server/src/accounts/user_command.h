#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "accounts/account_store.h"

namespace keelory::server {

// Deletes everything a user has but the account itself (documents, their
// files and index, records, settings); answers the number of documents.
using UserDataRemover = std::function<std::size_t(const std::string& user_sub)>;

// `keelory-api user add EMAIL --password-stdin`, `user password EMAIL
// --password-stdin` (a new password, the same account), `user list`,
// `user remove EMAIL [--keep-data]`. `arguments` start after "user". Reads the
// password (one line) from `in`, prints to `out`/`err`; returns the process
// status. `remove` takes the user's data with the account unless
// --keep-data asks to keep it.
int run_user_command(const std::vector<std::string>& arguments, AccountStore& accounts,
                     const UserDataRemover& remove_data, std::istream& in, std::ostream& out,
                     std::ostream& err);

}  // namespace keelory::server
