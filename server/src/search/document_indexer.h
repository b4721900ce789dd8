#pragma once

#include "docs/sandboxed_extractor.h"
#include "documents/document_events.h"
#include "search/chunk_index.h"
#include "search/chunker.h"
#include "store/data_folder.h"

namespace keelory::server::search {

// Told about the text of each document as it is read, so that modules other
// than the index (maintenance drafts, invoice fields) read the same text
// without extracting it again. Runs on the thread that indexes the document
// (an indexing worker in the server); throwing refuses the document: it is
// removed again, and an upload that waits for its text is answered with the
// error (an HttpError keeps its status and detail).
class DocumentTextEvents {
 public:
  virtual ~DocumentTextEvents() = default;
  virtual void on_text(const StoredDocument& document, const docs::ExtractionResult& text) = 0;
};

// Keeps the chunk index in step with the documents: reads each stored
// document's text in the sandboxed worker, chunks it and indexes it; drops a
// deleted document's chunks. A document whose text cannot be read is still
// kept, with a TextStatus that says why. As a DocumentEvents listener it
// indexes in the storing thread; the server instead has the indexing queue
// call read_text and index_text from its workers.
class DocumentIndexer : public DocumentEvents {
 public:
  DocumentIndexer(DataFolder& folder, ChunkIndex& index, docs::SandboxedExtractor extractor,
                  ChunkOptions chunking = {})
      : folder_(folder), index_(index), extractor_(std::move(extractor)), chunking_(chunking) {}

  // Listeners are not owned and must outlive the indexer.
  void add_text_listener(DocumentTextEvents& listener) { text_listeners_.push_back(&listener); }

  // Reads the stored file's text (thread-safe). Stops early, with a result of
  // no use, once `cancelled` becomes true.
  // `on_progress` hears of each recognised page of a scan (see
  // SandboxedExtractor::extract).
  docs::ExtractionResult read_text(
      const StoredDocument& document, const std::atomic<bool>* cancelled = nullptr,
      const std::function<void(const docs::ExtractionProgress&)>& on_progress = {}) const;
  // Indexes the pages read so far of a document still being read, so that
  // they can be found at once; its text status waits for index_text.
  void index_pages_so_far(const StoredDocument& document,
                          const std::vector<docs::ExtractedPage>& pages);
  // Tells the text listeners (throws what they throw), then replaces the
  // document's chunks and text status. Throws DatabaseError when the document
  // is deleted meanwhile (its rows are gone with it).
  void index_text(const StoredDocument& document, const docs::ExtractionResult& text);
  // Its first half: tells the text listeners (throws what they throw) and
  // chunks the text, for a caller that writes several documents at once
  // (ChunkIndex::replace_documents).
  IndexedDocument prepare(const StoredDocument& document, const docs::ExtractionResult& text);

  void on_stored(const StoredDocument& document) override;
  void on_deleted(const StoredDocument& document) override;

 private:
  std::vector<DocumentTextEvents*> text_listeners_;
  DataFolder& folder_;
  ChunkIndex& index_;
  docs::SandboxedExtractor extractor_;
  ChunkOptions chunking_;
};

}  // namespace keelory::server::search
