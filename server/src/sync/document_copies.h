#pragma once

#include <string>
#include <string_view>

#include "documents/document_store.h"
#include "store/database.h"
#include "sync/sync_change.h"

namespace keelory::server::sync {

// A document change and its file's bytes as a document to store; the bytes
// must be a PDF, Word or text document (its type is taken from them). Throws
// a Failure (invalid) otherwise.
StoredDocument document_from_change(const std::string& user_sub, const Change& change,
                                    std::string_view bytes);

// A document from the other side, stored and indexed like an upload (but
// nothing is drafted from it: see LocalLedger::is_copy). One that cannot be
// stored (another invoice of its name is here) is refused for itself alone
// (a Failure, invalid), never failing the whole transfer.
StoredDocument store_copy(Database& db, DocumentStore& documents, const StoredDocument& document,
                          std::string_view bytes);

}  // namespace keelory::server::sync
