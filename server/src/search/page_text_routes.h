#pragma once

#include "documents/document_store.h"
#include "http/router.h"
#include "search/chunk_index.h"

namespace keelory::server::search {

// GET /documents/{id}/text: the document's text page by page,
// {"pages": [{"page": 1, "text": "..."}]}, for the viewer of documents that
// have no page images (Word, plain text). 404 for a document the user does
// not have.
void add_page_text_routes(Router& router, const DocumentStore& documents, const ChunkIndex& index);

}  // namespace keelory::server::search
