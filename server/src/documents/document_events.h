#pragma once

#include "documents/document_record.h"

namespace keelory::server {

// Told about each document after it is stored or deleted, so that other
// modules (text extraction and the search index) can follow. Registered at
// server assembly with DocumentStore::add_listener.
//
// Contract:
// - on_stored runs after the file and its row are committed, on the storing
//   thread, before the upload is answered: keep it quick (the indexing queue
//   only queues the document here; its text is read later, elsewhere).
//   Throwing fails the upload (an HttpError keeps its status and detail,
//   anything else is a 500) and the document is removed again, with
//   on_deleted called for it.
// - on_deleted runs after the row is deleted and before the file is removed
//   (read it if you need it), in the order the listeners were added; failures
//   are logged, never undo the delete.
// - Every call carries the owner in `document.user_sub`: keep derived rows
//   keyed by it too.
class DocumentEvents {
 public:
  virtual ~DocumentEvents() = default;
  virtual void on_stored(const StoredDocument& document) = 0;
  virtual void on_deleted(const StoredDocument& document) = 0;
};

}  // namespace keelory::server
