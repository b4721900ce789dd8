#pragma once

#include <cstddef>
#include <string>

#include "documents/document_store.h"
#include "store/data_folder.h"

namespace keelory::server {

// Deletes everything a user has: each document through the store (so its file,
// its search chunks and the tasks drafted from it go the way a delete from
// the UI takes them), then the rows of every table that has a `user_sub`
// column, so a module added later is covered without being listed here. The
// account itself is left to the caller. Answers the number of documents
// removed. Safe to run again after a failure part way.
std::size_t remove_user_data(DataFolder& folder, DocumentStore& documents,
                             const std::string& user_sub);

// Whether the user has anything worth keeping: a row in a table with a
// `user_sub` column other than sign-in sessions and sync bookkeeping.
bool user_has_data(DataFolder& folder, const std::string& user_sub);

}  // namespace keelory::server
