#pragma once

#include "documents/document_store.h"
#include "http/router.h"
#include "scans/scan_words.h"

namespace keelory::server::scans {

// GET /documents/{id}/pages/{page}/words: the words recognised on a scanned
// page, each {text, confidence, uncertain, x, y, width, height} with its place
// in fractions of the page from the top left; an empty list for a page that
// has a text layer of its own.
void add_scan_word_routes(Router& router, const DocumentStore& documents, const ScanWords& words);

}  // namespace keelory::server::scans
