#include "search/chunk_index.h"

#include <nlohmann/json.hpp>

#include "search/query_terms.h"

namespace keelory::server::search {

std::vector<Migration> search_migrations() {
  return {{"search", 1,
           "CREATE TABLE search_chunks ("
           " id INTEGER PRIMARY KEY,"
           " user_sub TEXT NOT NULL,"
           " document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " system_tag TEXT NOT NULL,"
           " page INTEGER NOT NULL,"
           " ordinal INTEGER NOT NULL,"
           " text TEXT NOT NULL);"
           "CREATE INDEX search_chunks_by_document ON search_chunks (document_id);"
           "CREATE VIRTUAL TABLE search_chunks_fts USING fts5("
           " text, content='search_chunks', content_rowid='id',"
           " tokenize='porter unicode61 remove_diacritics 2');"
           // The external-content index follows its table through these triggers,
           // also when rows go by cascade with their document.
           "CREATE TRIGGER search_chunks_added AFTER INSERT ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (rowid, text) VALUES (new.id, new.text); END;"
           "CREATE TRIGGER search_chunks_removed AFTER DELETE ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (search_chunks_fts, rowid, text)"
           " VALUES ('delete', old.id, old.text); END;"
           "CREATE TABLE search_text_status ("
           " document_id INTEGER PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,"
           " user_sub TEXT NOT NULL,"
           " status TEXT NOT NULL,"
           " detail TEXT NOT NULL,"
           " pages_with_text INTEGER NOT NULL,"
           " ocr_pages TEXT NOT NULL);"}};
}

void ChunkIndex::replace_document(const std::string& user_sub, std::int64_t document_id,
                                  const std::string& system_tag, const std::vector<Chunk>& chunks,
                                  const TextStatus& status) {
  auto db = folder_.connect();
  Transaction transaction(db);
  db.prepare("DELETE FROM search_chunks WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  auto insert = db.prepare(
      "INSERT INTO search_chunks (user_sub, document_id, system_tag, page, ordinal, text)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  for (const Chunk& chunk : chunks) {
    insert.bind(1, user_sub)
        .bind(2, document_id)
        .bind(3, system_tag)
        .bind(4, chunk.page)
        .bind(5, chunk.ordinal)
        .bind(6, chunk.text)
        .run();
    insert.reset();
  }
  db.prepare(
        "INSERT OR REPLACE INTO search_text_status"
        " (document_id, user_sub, status, detail, pages_with_text, ocr_pages)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, document_id)
      .bind(2, user_sub)
      .bind(3, status.status)
      .bind(4, status.detail)
      .bind(5, status.pages_with_text)
      .bind(6, nlohmann::json(status.ocr_pages).dump())
      .run();
  transaction.commit();
}

void ChunkIndex::remove_document(const std::string& user_sub, std::int64_t document_id) {
  auto db = folder_.connect();
  Transaction transaction(db);
  db.prepare("DELETE FROM search_chunks WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  db.prepare("DELETE FROM search_text_status WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  transaction.commit();
}

std::optional<TextStatus> ChunkIndex::text_status(const std::string& user_sub,
                                                  std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT status, detail, pages_with_text, ocr_pages FROM search_text_status"
      " WHERE user_sub = ?1 AND document_id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  if (!query.step()) return std::nullopt;
  TextStatus status;
  status.status = query.text(0);
  status.detail = query.text(1);
  status.pages_with_text = static_cast<int>(query.integer(2));
  auto pages = nlohmann::json::parse(query.text(3), nullptr, false);
  if (pages.is_array()) {
    for (const auto& page : pages) {
      if (page.is_number_integer()) status.ocr_pages.push_back(page.get<int>());
    }
  }
  return status;
}

std::vector<Passage> ChunkIndex::retrieve(const RetrievalQuery& query) const {
  std::vector<Passage> passages;
  const std::string match = fts_match_expression(query.text);
  if (match.empty() || query.limit <= 0) return passages;
  auto db = folder_.connect();
  auto select = db.prepare(
      "SELECT c.id, c.document_id, c.page, c.system_tag, c.text, bm25(search_chunks_fts)"
      " FROM search_chunks_fts JOIN search_chunks c ON c.id = search_chunks_fts.rowid"
      " WHERE search_chunks_fts MATCH ?1 AND c.user_sub = ?2"
      " AND (?3 IS NULL OR c.system_tag = ?3)"
      " ORDER BY bm25(search_chunks_fts) LIMIT ?4");
  select.bind(1, match)
      .bind(2, query.user_sub)
      .bind_optional(3, query.system_tag)
      .bind(4, query.limit);
  while (select.step()) {
    Passage passage;
    passage.chunk_id = select.integer(0);
    passage.document_id = select.integer(1);
    passage.page = static_cast<int>(select.integer(2));
    passage.system_tag = select.text(3);
    passage.text = select.text(4);
    passage.score = -select.real(5);  // bm25() is lower for better matches
    passages.push_back(std::move(passage));
  }
  return passages;
}

std::vector<std::pair<std::string, std::int64_t>> ChunkIndex::documents_without_text(
    const std::optional<std::string>& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT d.user_sub, d.id FROM documents d WHERE (?1 IS NULL OR d.user_sub = ?1)"
      " AND NOT EXISTS (SELECT 1 FROM search_text_status s WHERE s.document_id = d.id)"
      " ORDER BY d.id");
  query.bind_optional(1, user_sub);
  std::vector<std::pair<std::string, std::int64_t>> documents;
  while (query.step()) documents.emplace_back(query.text(0), query.integer(1));
  return documents;
}

std::int64_t ChunkIndex::chunk_count(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare("SELECT count(*) FROM search_chunks WHERE user_sub = ?1");
  query.bind(1, user_sub);
  query.step();
  return query.integer(0);
}

}  // namespace keelory::server::search
