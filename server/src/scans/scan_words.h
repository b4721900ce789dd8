#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "docs/extraction.h"
#include "search/document_indexer.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::scans {

std::vector<Migration> scan_words_migrations();

// Keeps the words recognised on each scanned page of a document, as its text
// is read (a text listener of the DocumentIndexer). A document's words go
// with it when it is deleted (the rows reference the document).
class ScanWords : public search::DocumentTextEvents {
 public:
  explicit ScanWords(DataFolder& folder) : folder_(folder) {}

  void on_text(const StoredDocument& document, const docs::ExtractionResult& text) override;

  // The words of one page in reading order; empty for a page that was not
  // recognised from its image.
  std::vector<docs::RecognisedWord> words(const std::string& user_sub, std::int64_t document_id,
                                          int page) const;

  // True when `sentence`, from that page, holds words read with low
  // confidence (see docs::holds_uncertain_words). Asked for every sentence an
  // answer might quote, so the pages asked about last are kept at hand.
  bool uncertain(const std::string& user_sub, std::int64_t document_id, int page,
                 std::string_view sentence) const;

 private:
  using PageKey = std::tuple<std::string, std::int64_t, int>;
  std::shared_ptr<const std::vector<docs::RecognisedWord>> cached_words(const std::string& user_sub,
                                                                        std::int64_t document_id,
                                                                        int page) const;

  DataFolder& folder_;
  mutable std::mutex cache_mutex_;
  mutable std::map<PageKey, std::shared_ptr<const std::vector<docs::RecognisedWord>>> cache_;
};

}  // namespace keelory::server::scans
