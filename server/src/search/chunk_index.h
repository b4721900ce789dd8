#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "search/chunker.h"
#include "search/query_terms.h"
#include "search/retriever.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::search {

// How much of a document's text made it into the index.
struct TextStatus {
  std::string status;  // "complete", "partial" or "unreadable"
  std::string detail;  // why not complete; empty otherwise
  int pages_with_text = 0;
  std::vector<int> ocr_pages;  // pages whose text was recognised from their image
};

// How many chunks hold each stem, remembered while the index stays the same:
// counting one in the vocabulary reads the stem's whole list of chunks, which
// for a common word in a large library costs more than the search itself.
class StemCounts {
 public:
  // Forgets every count when the index changed since the last call.
  void refresh(Database& db);
  std::int64_t chunks(Database& db);
  std::int64_t chunks_with(Database& db, const std::string& stem);
  // The chunks and the words of all of them, text and heading (PostgreSQL
  // only: SQLite's full-text index keeps its own count).
  std::pair<std::int64_t, std::int64_t> totals(Database& db);
  // How many chunks hold a phrase of several words, word after word
  // (PostgreSQL only).
  std::int64_t chunks_with_phrase(Database& db, const std::string& phrase);
  // The most used indexed stem within one or two edits of `stem`, sharing its
  // first letter, for a word no chunk holds ("impelar" for "impeller").
  std::optional<std::string> nearest(Database& db, const std::string& stem);

 private:
  std::mutex mutex_;
  std::string fingerprint_;
  std::optional<std::int64_t> chunks_;
  std::optional<std::pair<std::int64_t, std::int64_t>> totals_;
  std::unordered_map<std::string, std::int64_t> with_phrase_;
  std::unordered_map<std::string, std::int64_t> with_;
  std::unordered_map<std::string, std::optional<std::string>> nearest_;
};

// A document's chunks and text status, written together.
struct IndexedDocument {
  std::string user_sub;
  std::int64_t document_id = 0;
  std::vector<Chunk> chunks;
  TextStatus status;
};

// The keyword index of document chunks, every row keyed by its owner. Also
// keeps each document's TextStatus. On SQLite: FTS5 with BM25 ranking (Porter
// stemming, accents folded). On PostgreSQL: a tsvector of each chunk (the
// English Snowball configuration) with a GIN index finds the candidates, and
// PassageRanker ranks them from their text with the statistics the index
// keeps beside them (each stem's chunk count, the chunks' and words' totals),
// giving the figures FTS5 gives: the same question gets the same passages
// from either.
class ChunkIndex : public Retriever {
 public:
  explicit ChunkIndex(DataFolder& folder)
      : folder_(folder), counts_(std::make_unique<StemCounts>()) {}

  // Replaces whatever was indexed for this document, in one transaction.
  void replace_document(const std::string& user_sub, std::int64_t document_id,
                        const std::vector<Chunk>& chunks, const TextStatus& status);
  // The same for several documents in one transaction, so that the full-text
  // index takes their rows in one go. Its commit does not wait for the disk:
  // a crash may lose it (never the documents' rows), and a document without
  // its text status is read again at the next start. Throws when any of them
  // cannot be written (deleted meanwhile, say): then none is.
  void replace_documents(const std::vector<const IndexedDocument*>& documents);
  // The text read so far of a document still being read (a long scan), so
  // that its first pages can be found before the last are read. Without a
  // TextStatus it stays among the unread documents until replace_document.
  void replace_chunks(const std::string& user_sub, std::int64_t document_id,
                      const std::vector<Chunk>& chunks);
  void remove_document(const std::string& user_sub, std::int64_t document_id);

  // Copies the database's write-ahead log into it and empties the log. While
  // writes and reads overlap without a pause, as they do while a library is
  // read, the log is never started again and grows by every write: call this
  // when such a run of writes ends (and now and then during a long one).
  void truncate_log();

  std::optional<TextStatus> text_status(const std::string& user_sub,
                                        std::int64_t document_id) const;
  // The TextStatus of each of the user's documents that has one, by id.
  std::unordered_map<std::int64_t, TextStatus> text_statuses(const std::string& user_sub) const;

  // Best chunks by BM25 among the user's documents (of the tag, when given).
  std::vector<Passage> retrieve(const RetrievalQuery& query) const override;

  // The document's text page by page as the index holds it (overlapping
  // chunks joined back together), for showing it where there is no page
  // image. Empty when nothing of it is indexed.
  std::vector<PageText> page_texts(const std::string& user_sub, std::int64_t document_id) const;

  // Documents (owner, id) whose text was not read into the index yet, oldest
  // first: those being read, and those a stopped server never read. Only the
  // user's when `user_sub` is given.
  std::vector<std::pair<std::string, std::int64_t>> documents_without_text(
      const std::optional<std::string>& user_sub = std::nullopt) const;

  // Number of chunks the user has in the index.
  std::int64_t chunk_count(const std::string& user_sub) const;

 private:
  static void write_chunks(Database& db, const std::string& user_sub, std::int64_t document_id,
                           const std::vector<Chunk>& chunks);
  static void remove_chunks(Database& db, const std::string& user_sub, std::int64_t document_id);
  static void write_status(Database& db, const std::string& user_sub, std::int64_t document_id,
                           const TextStatus& status);

  DataFolder& folder_;
  std::unique_ptr<StemCounts> counts_;
};

// Sets each concept's weight from how many indexed chunks hold it (rarer
// weighs more; held by none weighs 0), after adding the nearest indexed
// spelling to a word that no chunk holds. In a large index, concepts most
// chunks hold are not searched beside rarer ones, and when all are that
// common only the rarest is: returns true then.
bool weigh_concepts(Database& db, std::vector<Concept>& concepts, StemCounts& counts);
bool weigh_concepts(Database& db, std::vector<Concept>& concepts);

// The weight of the concepts a passage mentions (in full for its text, half
// for its heading alone), counted anywhere in the passage and, for
// `line_share` of it, in its best line alone.
double covered_weight(const std::vector<Concept>& concepts, const Passage& passage,
                      double line_share);

// The index's tables; they follow the documents table (rows go with their
// document), so add them after the documents module's migrations.
std::vector<Migration> search_migrations();

}  // namespace keelory::server::search
