/*
 * Keeps a scanned page's recognised words as one JSON row per document and page, and reads them
 * back for the words route and for sentence checks. on_text rewrites all of a document's rows in
 * one transaction and then drops that document from an in-memory page cache. uncertain reads only
 * through that cache, which cached_words fills from words() under cache_mutex_.
 */
#include "scans/scan_words.h"

#include <nlohmann/json.hpp>

#include "docs/uncertain_text.h"
#include "store/database.h"

namespace keelory::server::scans {

// Two forms of migration 1 of "scans": the first uses SQLite's INTEGER columns, and the second,
// marked for PostgreSQL, uses BIGINT ones.
std::vector<Migration> scan_words_migrations() {
  return {{"scans", 1,
           "CREATE TABLE scan_page_words ("
           " document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " user_sub TEXT NOT NULL,"
           " page INTEGER NOT NULL,"
           " words TEXT NOT NULL,"  // JSON: [[text, confidence, x, y, width, height], ...]
           " PRIMARY KEY (document_id, page));"},
          {"scans", 1,
           "CREATE TABLE scan_page_words ("
           " document_id BIGINT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " user_sub TEXT NOT NULL,"
           " page BIGINT NOT NULL,"
           " words TEXT NOT NULL,"
           " PRIMARY KEY (document_id, page));",
           Dialect::postgres}};
}

namespace {
// Pages kept at hand: those of the passages of a few answers.
constexpr std::size_t kCachedPages = 256;
}  // namespace

void ScanWords::on_text(const StoredDocument& document, const docs::ExtractionResult& text) {
  auto db = folder_.connect();
  Transaction transaction(db);
  // Deleting every earlier row first means a page the new reading lacks keeps none of its old
  // words.
  db.prepare("DELETE FROM scan_page_words WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, document.user_sub)
      .bind(2, document.id)
      .run();
  // The upsert still covers a row for this document and page left under another user_sub, which
  // the delete above does not reach.
  auto insert = db.prepare(
      "INSERT INTO scan_page_words (document_id, user_sub, page, words) VALUES (?1, ?2, ?3, ?4)"
      " ON CONFLICT (document_id, page) DO UPDATE"
      " SET user_sub = excluded.user_sub, words = excluded.words");
  for (const auto& page : text.pages) {
    // A page with no recognised words gets no row, so words() returns an empty list for it.
    if (page.words.empty()) continue;
    auto words = nlohmann::json::array();
    for (const auto& word : page.words) {
      // These six fields follow the order in which words() reads them back by index.
      words.push_back({word.text, word.confidence, word.x, word.y, word.width, word.height});
    }
    insert.bind(1, document.id)
        .bind(2, document.user_sub)
        .bind(3, page.number)
        .bind(4, words.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
        .run();
    insert.reset();
  }
  transaction.commit();
  // After the commit: a page read meanwhile is not kept as it was before.
  std::lock_guard lock(cache_mutex_);
  std::erase_if(cache_,
                [&](const auto& entry) { return std::get<1>(entry.first) == document.id; });
}

std::vector<docs::RecognisedWord> ScanWords::words(const std::string& user_sub,
                                                   std::int64_t document_id, int page) const {
  std::vector<docs::RecognisedWord> words;
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT words FROM scan_page_words WHERE user_sub = ?1 AND document_id = ?2 AND page = ?3");
  query.bind(1, user_sub).bind(2, document_id).bind(3, page);
  if (!query.step()) return words;
  // A missing row, JSON that fails to parse (the parse is told not to throw) and a non-array value
  // all give an empty list.
  const auto stored = nlohmann::json::parse(query.text(0), nullptr, false);
  if (!stored.is_array()) return words;
  for (const auto& word : stored) {
    if (!word.is_array() || word.size() != 6 || !word[0].is_string()) continue;
    words.push_back(docs::RecognisedWord{word[0].get<std::string>(), word[1].get<int>(),
                                         word[2].get<float>(), word[3].get<float>(),
                                         word[4].get<float>(), word[5].get<float>()});
  }
  return words;
}

std::shared_ptr<const std::vector<docs::RecognisedWord>> ScanWords::cached_words(
    const std::string& user_sub, std::int64_t document_id, int page) const {
  const PageKey key{user_sub, document_id, page};
  {
    std::lock_guard lock(cache_mutex_);
    // The lock is not held while the page is read, so two threads may load the same page. emplace
    // then keeps the first copy, and each thread returns its own.
    if (const auto found = cache_.find(key); found != cache_.end()) return found->second;
  }
  auto loaded =
      std::make_shared<const std::vector<docs::RecognisedWord>>(words(user_sub, document_id, page));
  std::lock_guard lock(cache_mutex_);
  // At 256 pages the whole cache is dropped rather than one entry being evicted.
  if (cache_.size() >= kCachedPages) cache_.clear();
  cache_.emplace(key, loaded);
  return loaded;
}

bool ScanWords::uncertain(const std::string& user_sub, std::int64_t document_id, int page,
                          std::string_view sentence) const {
  return docs::holds_uncertain_words(*cached_words(user_sub, document_id, page), sentence);
}

}  // namespace keelory::server::scans
