#include "search/document_indexer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "store/file_store.h"

namespace keelory::server::search {
namespace {

// Decided by the stored bytes, as the upload was.
docs::DocumentKind kind_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char head[8] = {};
  in.read(head, sizeof head);
  return docs::detect_document_kind(std::string_view(head, static_cast<size_t>(in.gcount())));
}

}  // namespace

docs::ExtractionResult DocumentIndexer::read_text(
    const StoredDocument& document, const std::atomic<bool>* cancelled,
    const std::function<void(const docs::ExtractionProgress&)>& on_progress) const {
  if (!is_stored_file_name(document.stored_name)) {
    // Not a name the file store makes: an internal fault, logged by the queue,
    // which tells the user that the text could not be read.
    throw std::runtime_error("a stored document's file name is not one the file store makes");
  }
  // A copy in the scratch folder when the files live in the database.
  const LocalFile file = folder_.files().local_file(document.stored_name);
  return extractor_.extract(file.path(), kind_of(file.path()), cancelled, on_progress);
}

void DocumentIndexer::index_pages_so_far(const StoredDocument& document,
                                         const std::vector<docs::ExtractedPage>& pages) {
  std::vector<PageText> texts;
  for (const auto& page : pages) texts.push_back(PageText{page.number, page.text});
  std::sort(texts.begin(), texts.end(),
            [](const PageText& a, const PageText& b) { return a.number < b.number; });
  index_.replace_chunks(document.user_sub, document.id, chunk_pages(texts, chunking_));
}

void DocumentIndexer::on_stored(const StoredDocument& document) {
  index_text(document, read_text(document));
}

void DocumentIndexer::index_text(const StoredDocument& document,
                                 const docs::ExtractionResult& text) {
  const IndexedDocument indexed = prepare(document, text);
  index_.replace_document(indexed.user_sub, indexed.document_id, indexed.chunks, indexed.status);
}

IndexedDocument DocumentIndexer::prepare(const StoredDocument& document,
                                         const docs::ExtractionResult& text) {
  // The listeners first: the text status is written last, so a document that
  // has one has been read in full (a refused one is never indexed), and one
  // without is read again after a crash (listeners take the same text twice
  // without harm).
  for (auto* listener : text_listeners_) listener->on_text(document, text);
  std::vector<PageText> pages;
  for (const auto& page : text.pages) pages.push_back(PageText{page.number, page.text});
  IndexedDocument indexed;
  indexed.user_sub = document.user_sub;
  indexed.document_id = document.id;
  indexed.chunks = chunk_pages(pages, chunking_);
  indexed.status.status = docs::to_string(text.status);
  indexed.status.detail = text.detail;
  indexed.status.pages_with_text = static_cast<int>(text.pages.size());
  indexed.status.ocr_pages = text.ocr_pages();
  return indexed;
}

void DocumentIndexer::on_deleted(const StoredDocument& document) {
  index_.remove_document(document.user_sub, document.id);
}

}  // namespace keelory::server::search
