#include "search/chunk_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>
#include <unordered_set>

#include "search/passage_rank.h"
#include "search/query_terms.h"
#include "search/stemmer.h"

namespace keelory::server::search {
namespace {

// Candidates BM25 hands to the coverage ranking, and how much BM25 itself
// still counts among them (coverage counts 1).
constexpr int kCandidatePool = 48;
constexpr double kBm25Share = 0.3;
// How much a candidate's best line counts beside the whole of it; more when
// a common word of the question gathered no candidates, so that whether it
// stands in the same line as the rarer ones is all that tells them apart.
constexpr double kBestLineShare = 0.25;
constexpr double kNarrowedBestLineShare = 0.5;

// Above this many chunks, and this share of the index, a concept is too
// common to gather candidates when the question has a rarer one: its matches
// would make most of the index to score. It still counts in the ranking.
constexpr std::int64_t kCommonFloor = 2000;
constexpr double kCommonShare = 0.1;

std::int64_t count_chunks_with(Database& db, const std::string& stem) {
  auto query = db.prepare("SELECT doc FROM search_vocabulary WHERE term = ?1");
  query.bind(1, stem);
  return query.step() ? query.integer(0) : 0;
}

std::optional<std::string> find_nearest_stem(Database& db, const std::string& stem) {
  if (stem.size() < 4) return std::nullopt;
  const int limit = stem.size() >= 7 ? 2 : 1;
  auto query = db.prepare(
      "SELECT term, doc FROM search_vocabulary WHERE term >= ?1 AND term < ?2"
      " AND length(term) BETWEEN ?3 AND ?4 ORDER BY term");  // ties go the same way on both
  const std::string first = stem.substr(0, 1);
  query.bind(1, first)
      .bind(2, std::string(1, static_cast<char>(first[0] + 1)))
      .bind(3, static_cast<std::int64_t>(stem.size()) - limit)
      .bind(4, static_cast<std::int64_t>(stem.size()) + limit);
  std::optional<std::string> best;
  std::int64_t best_count = 0;
  int best_distance = limit + 1;
  while (query.step()) {
    const std::string term = query.text(0);
    const int distance = edit_distance(stem, term, limit);
    const std::int64_t count = query.integer(1);
    if (distance < best_distance || (distance == best_distance && count > best_count)) {
      best = term;
      best_distance = distance;
      best_count = count;
    }
  }
  if (best_distance > limit) return std::nullopt;
  return best;
}

std::int64_t chunks_with_form(Database& db, StemCounts& counts, const TermForm& form) {
  std::int64_t least = -1;
  for (const auto& stem : form.stems) {
    const std::int64_t n = counts.chunks_with(db, stem);
    least = least < 0 ? n : std::min(least, n);
  }
  return std::max<std::int64_t>(least, 0);
}

// BM25 without the chunk's length (b = 0), text counting 1 and heading 0.5.
// Scoring BM25 proper reads each matching chunk's size from the index, which
// for a word most of a large index holds is most of the search's time; chunks
// are cut to a similar length, so leaving it out changes little among them.
constexpr const char* kPlainRank = "keelory_plain_rank";

int count_phrase_hit(const Fts5ExtensionApi*, Fts5Context*, void* hits) {
  ++*static_cast<std::int64_t*>(hits);
  return SQLITE_OK;
}

void plain_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int,
                sqlite3_value**) {
  constexpr double k1 = 1.2;
  const int phrases = api->xPhraseCount(fts);
  auto* idf = static_cast<std::vector<double>*>(api->xGetAuxdata(fts, 0));
  if (idf == nullptr) {
    sqlite3_int64 rows = 0;
    if (api->xRowCount(fts, &rows) != SQLITE_OK)
      return sqlite3_result_error_code(context, SQLITE_ERROR);
    auto weights = std::make_unique<std::vector<double>>(static_cast<size_t>(phrases));
    for (int i = 0; i < phrases; ++i) {
      std::int64_t hits = 0;
      const int rc = api->xQueryPhrase(fts, i, &hits, count_phrase_hit);
      if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
      const double n = static_cast<double>(hits);
      (*weights)[static_cast<size_t>(i)] =
          std::max(1e-6, std::log((static_cast<double>(rows) - n + 0.5) / (n + 0.5)));
    }
    idf = weights.get();
    const int rc = api->xSetAuxdata(fts, weights.release(),
                                    [](void* p) { delete static_cast<std::vector<double>*>(p); });
    if (rc != SQLITE_OK) return sqlite3_result_error_code(context, rc);
  }
  std::vector<double> frequency(static_cast<size_t>(phrases), 0.0);
  int hits = 0;
  if (api->xInstCount(fts, &hits) != SQLITE_OK)
    return sqlite3_result_error_code(context, SQLITE_ERROR);
  for (int i = 0; i < hits; ++i) {
    int phrase = 0;
    int column = 0;
    int offset = 0;
    if (api->xInst(fts, i, &phrase, &column, &offset) != SQLITE_OK) continue;
    frequency[static_cast<size_t>(phrase)] += column == 0 ? 1.0 : 0.5;
  }
  double score = 0;
  for (size_t p = 0; p < frequency.size(); ++p) {
    score += (*idf)[p] * frequency[p] * (k1 + 1) / (frequency[p] + k1);
  }
  sqlite3_result_double(context, -score);  // lower is better, as bm25()
}

// Makes plain_rank known to the connection's full-text index.
void add_plain_rank(Database& db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db.sqlite_handle(), "SELECT fts5(?1)", -1, &raw, nullptr) != SQLITE_OK) {
    throw DatabaseError("cannot reach the full-text index");
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  sqlite3_bind_pointer(raw, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(raw);
  if (api == nullptr ||
      api->xCreateFunction(api, kPlainRank, nullptr, plain_rank, nullptr) != SQLITE_OK) {
    throw DatabaseError("cannot add a ranking to the full-text index");
  }
}

struct Candidate {
  std::int64_t id;
  double bm25;
};

// How the matches of the full-text index are ordered before any chunk is read.
enum class Order {
  bm25,
  plain,   // plain_rank
  recent,  // newest first, unranked (the score is 0)
};

// The best matches over the whole index, before reading any chunk.
std::vector<Candidate> best_matches(Database& db, const std::string& match, int count,
                                    Order order) {
  const bool plain = order == Order::plain;
  const std::string sql =
      std::string("SELECT rowid, ") +
      (order == Order::recent ? std::string("0")
       : plain                ? std::string(kPlainRank) + "(search_chunks_fts)"
                              : std::string("bm25(search_chunks_fts, 1.0, 0.5)")) +
      " AS score FROM search_chunks_fts WHERE search_chunks_fts MATCH ?1 ORDER BY " +
      (order == Order::recent ? "rowid DESC" : "score") + " LIMIT ?2";
  auto select = [&] {
    if (!plain) return db.prepare(sql);
    try {
      return db.prepare(sql);
    } catch (const DatabaseError&) {  // not known to this connection yet
      add_plain_rank(db);
      return db.prepare(sql);
    }
  }();
  select.bind(1, match).bind(2, count);
  std::vector<Candidate> out;
  while (select.step()) out.push_back({select.integer(0), select.real(1)});
  return out;
}

// A chunk's row with its owner and tag (its document's) and its heading (kept
// once per document).
constexpr const char* kPassageColumns =
    "c.id, c.document_id, c.page, d.system_tag, c.text, coalesce(h.text, '')";
constexpr const char* kPassageRows =
    "search_chunks c JOIN documents d ON d.id = c.document_id"
    " LEFT JOIN search_headings h ON h.document_id = c.document_id AND h.ordinal = c.heading";

Passage passage_from(const Statement& row, double bm25) {
  Passage passage;
  passage.chunk_id = row.integer(0);
  passage.document_id = row.integer(1);
  passage.page = static_cast<int>(row.integer(2));
  passage.system_tag = row.text(3);
  passage.text = row.text(4);
  passage.heading = row.text(5);
  passage.score = -bm25;  // bm25() is lower for better matches
  return passage;
}

// The user's `pool` best chunks (of the tag, when given) in `order` (BM25 at
// the last resort). The index
// holds every user's chunks, so the best matches overall are taken first and
// only those read; when too few of them are the user's, more are taken, and
// at last the user's matches are all scored with their rows.
std::vector<Passage> fts5_best_passages(Database& db, const std::string& match,
                                        const RetrievalQuery& query, int pool, Order order) {
  std::vector<Passage> passages;
  auto row = db.prepare(
      std::string("SELECT ") + kPassageColumns + " FROM " + kPassageRows +
      " WHERE c.id = ?1 AND d.user_sub = ?2 AND (?3 IS NULL OR d.system_tag = ?3)");
  for (const int taken : {pool * 2, pool * 16, pool * 128}) {
    const std::vector<Candidate> candidates = best_matches(db, match, taken, order);
    passages.clear();
    for (const Candidate& candidate : candidates) {
      row.bind(1, candidate.id).bind(2, query.user_sub).bind_optional(3, query.system_tag);
      if (row.step()) passages.push_back(passage_from(row, candidate.bm25));
      row.reset();
      if (passages.size() == static_cast<size_t>(pool)) return passages;
    }
    // Fewer matches than were asked for: none was left out.
    if (candidates.size() < static_cast<size_t>(taken)) return passages;
  }
  passages.clear();
  auto select = db.prepare(
      std::string("SELECT ") + kPassageColumns + ", bm25(search_chunks_fts, 1.0, 0.5)" +
      " FROM search_chunks_fts JOIN " + kPassageRows + " WHERE c.id = search_chunks_fts.rowid" +
      " AND search_chunks_fts MATCH ?1 AND d.user_sub = ?2 AND (?3 IS NULL OR d.system_tag = ?3)"
      " ORDER BY bm25(search_chunks_fts, 1.0, 0.5) LIMIT ?4");
  select.bind(1, match).bind(2, query.user_sub).bind_optional(3, query.system_tag).bind(4, pool);
  while (select.step()) passages.push_back(passage_from(select, select.real(6)));
  return passages;
}

// The tsquery of a phrase given as `parameter`: its words in a row, as the
// English configuration reads them; a phrase of its stop words alone ("off")
// asks for them all among the stop words the chunk's tsvector keeps.
std::string phrase_query(const std::string& parameter) {
  const std::string phrase = "CAST(" + parameter + " AS TEXT)";
  return "(CASE WHEN numnode(phraseto_tsquery('english', " + phrase +
         ")) = 0 THEN plainto_tsquery('simple', " + phrase + ") ELSE phraseto_tsquery('english', " +
         phrase + ") END)";
}

// The PostgreSQL index's candidates: the user's chunks whose tsvector matches
// any phrase, ranked here as FTS5 ranks them (PassageRanker). A chunk that
// the English configuration matches but FTS5 would not (a word the two
// stemmers take apart) holds none of the phrases as PassageRanker reads it,
// and is left out.
std::vector<Passage> tsvector_best_passages(Database& db, const std::vector<std::string>& phrases,
                                            const RetrievalQuery& query, int pool, Order order,
                                            StemCounts& counts) {
  const int n = static_cast<int>(phrases.size());
  auto placeholder = [](int i) { return "?" + std::to_string(i); };
  std::string words;
  for (int i = 1; i <= n; ++i) words += (i > 1 ? " || " : "") + phrase_query(placeholder(i));
  const std::string sql =
      std::string("SELECT ") + kPassageColumns + " FROM " + kPassageRows + " WHERE c.words @@ (" +
      words + ") AND d.user_sub = " + placeholder(n + 1) + " AND (CAST(" + placeholder(n + 2) +
      " AS TEXT) IS NULL OR d.system_tag = " + placeholder(n + 2) + ")" +
      (order == Order::recent ? " ORDER BY c.id DESC" : " ORDER BY c.id") + " LIMIT " +
      placeholder(n + 3);
  auto select = db.prepare(sql);
  auto rows = [&](int limit) -> Statement& {
    select.reset();
    for (int i = 0; i < n; ++i) select.bind(i + 1, phrases[static_cast<size_t>(i)]);
    select.bind(n + 1, query.user_sub).bind_optional(n + 2, query.system_tag).bind(n + 3, limit);
    return select;
  };
  PhraseStatistics statistics;
  if (order != Order::recent) {
    std::tie(statistics.rows, statistics.tokens) = counts.totals(db);
    for (const auto& phrase : phrases) {
      const std::vector<std::string> stems = index_stems(phrase);
      statistics.rows_with.push_back(stems.size() == 1 ? counts.chunks_with(db, stems[0])
                                                       : counts.chunks_with_phrase(db, phrase));
    }
  }
  const PassageRanker ranker(phrases, statistics,
                             order == Order::plain ? RankKind::plain : RankKind::bm25);
  std::vector<Passage> passages;
  if (order == Order::recent) {
    for (const int taken : {pool * 2, pool * 16, pool * 128, std::numeric_limits<int>::max()}) {
      passages.clear();
      auto& row = rows(taken);
      int read = 0;
      while (row.step()) {
        ++read;
        Passage passage = passage_from(row, 0);
        if (!ranker.rank(passage.text, passage.heading)) continue;
        passages.push_back(std::move(passage));
        if (passages.size() == static_cast<size_t>(pool)) return passages;
      }
      if (read < taken) break;
    }
    return passages;
  }
  auto& row = rows(std::numeric_limits<int>::max());
  while (row.step()) {
    Passage passage = passage_from(row, 0);
    const std::optional<double> rank = ranker.rank(passage.text, passage.heading);
    if (!rank) continue;
    passage.score = *rank;
    passages.push_back(std::move(passage));
  }
  // The rows came by id: equal ranks stay in that order, as in FTS5's scan.
  std::stable_sort(passages.begin(), passages.end(),
                   [](const Passage& a, const Passage& b) { return a.score > b.score; });
  if (passages.size() > static_cast<size_t>(pool)) passages.resize(static_cast<size_t>(pool));
  return passages;
}

std::vector<Passage> best_passages(Database& db, const std::vector<std::string>& phrases,
                                   const RetrievalQuery& query, int pool, Order order,
                                   StemCounts& counts) {
  if (db.dialect() == Dialect::postgres) {
    return tsvector_best_passages(db, phrases, query, pool, order, counts);
  }
  return fts5_best_passages(db, fts_match_expression(phrases), query, pool, order);
}

}  // namespace

void StemCounts::refresh(Database& db) {
  // SQLite: the index's structure record changes with every write to it (its
  // first bytes count the writes), so an unchanged one means unchanged
  // counts. PostgreSQL: the totals count the writes.
  auto query = db.prepare(db.dialect() == Dialect::postgres
                              ? "SELECT CAST(generation AS TEXT) FROM search_totals"
                              : "SELECT hex(block) FROM search_chunks_fts_data WHERE id = 10");
  std::string fingerprint = query.step() ? query.text(0) : std::string();
  std::lock_guard lock(mutex_);
  if (fingerprint == fingerprint_) return;
  fingerprint_ = std::move(fingerprint);
  chunks_.reset();
  totals_.reset();
  with_.clear();
  with_phrase_.clear();
  nearest_.clear();
}

std::pair<std::int64_t, std::int64_t> StemCounts::totals(Database& db) {
  {
    std::lock_guard lock(mutex_);
    if (totals_) return *totals_;
  }
  auto count = db.prepare("SELECT chunks, tokens FROM search_totals");
  std::pair<std::int64_t, std::int64_t> totals{0, 0};
  if (count.step()) totals = {count.integer(0), count.integer(1)};
  std::lock_guard lock(mutex_);
  totals_ = totals;
  return totals;
}

std::int64_t StemCounts::chunks_with_phrase(Database& db, const std::string& phrase) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = with_phrase_.find(phrase); it != with_phrase_.end()) return it->second;
  }
  // The chunks holding all its stems as FTS5 indexes them, then those
  // holding them in a row (the English configuration stems some words
  // otherwise, and would miss some of them).
  const std::vector<std::string> stems = index_stems(phrase);
  if (stems.empty()) return 0;  // no word the index keeps
  std::string all;
  for (const auto& stem : stems) all += (all.empty() ? "" : " ") + stem;
  auto select = db.prepare(
      "SELECT c.text, coalesce(h.text, '') FROM search_chunks c LEFT JOIN search_headings h"
      " ON h.document_id = c.document_id AND h.ordinal = c.heading"
      " WHERE c.terms @> string_to_array(CAST(?1 AS TEXT), ' ')");
  select.bind(1, all);
  std::int64_t n = 0;
  while (select.step()) {
    if (phrase_hits(index_stems(select.text(0)), stems) > 0 ||
        phrase_hits(index_stems(select.text(1)), stems) > 0) {
      ++n;
    }
  }
  std::lock_guard lock(mutex_);
  with_phrase_[phrase] = n;
  return n;
}

std::int64_t StemCounts::chunks(Database& db) {
  {
    std::lock_guard lock(mutex_);
    if (chunks_) return *chunks_;
  }
  auto count = db.prepare("SELECT coalesce(max(id), 0) FROM search_chunks");
  const std::int64_t n = count.step() ? count.integer(0) : 0;
  std::lock_guard lock(mutex_);
  chunks_ = n;
  return n;
}

std::int64_t StemCounts::chunks_with(Database& db, const std::string& stem) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = with_.find(stem); it != with_.end()) return it->second;
  }
  const std::int64_t n = count_chunks_with(db, stem);
  std::lock_guard lock(mutex_);
  with_[stem] = n;
  return n;
}

std::optional<std::string> StemCounts::nearest(Database& db, const std::string& stem) {
  {
    std::lock_guard lock(mutex_);
    if (auto it = nearest_.find(stem); it != nearest_.end()) return it->second;
  }
  std::optional<std::string> near = find_nearest_stem(db, stem);
  std::lock_guard lock(mutex_);
  nearest_[stem] = near;
  return near;
}

bool weigh_concepts(Database& db, std::vector<Concept>& concepts) {
  StemCounts counts;
  return weigh_concepts(db, concepts, counts);
}

bool weigh_concepts(Database& db, std::vector<Concept>& concepts, StemCounts& counts) {
  counts.refresh(db);
  const std::int64_t chunks = counts.chunks(db);
  auto common = [&](std::int64_t with) {
    return with > kCommonFloor &&
           static_cast<double>(with) > kCommonShare * static_cast<double>(chunks);
  };
  std::vector<std::int64_t> held;
  for (auto& c : concepts) {
    // Forms that only hint at the concept (a symptom's fault, a general
    // synonym) do not make it common; those no chunk holds, or most of a
    // large index does, are dropped: they would find nothing, or everything.
    std::erase_if(c.forms, [&](const TermForm& form) {
      if (form.weight >= 1) return false;
      const std::int64_t n = chunks_with_form(db, counts, form);
      return n == 0 || common(n);
    });
    std::int64_t with = 0;
    for (const auto& form : c.forms) {
      if (form.weight >= 1) with = std::max(with, chunks_with_form(db, counts, form));
    }
    const bool guessed = with == 0;
    if (with == 0 && !c.dictionary && c.forms.size() == 1 && c.forms[0].stems.size() == 1) {
      if (auto near = counts.nearest(db, c.forms[0].stems[0])) {
        c.forms.push_back(TermForm{{*near}, {*near}, 1, "spelling"});
        with = counts.chunks_with(db, *near);
      }
    }
    // Inverse document frequency; a word that no chunk holds says nothing
    // about which chunk answers.
    c.weight =
        with == 0 ? 0 : std::log(1.0 + static_cast<double>(chunks + 1) / static_cast<double>(with));
    // A word found only by its nearest spelling is a guess: it does not make
    // the question's other words too common to search.
    held.push_back(guessed ? 0 : with);
  }
  std::int64_t rarest = 0;
  bool any_rare = false;
  for (const std::int64_t with : held) {
    if (with == 0) continue;
    rarest = rarest == 0 ? with : std::min(rarest, with);
    any_rare = any_rare || !common(with);
  }
  // Without a rare concept the rarest common one still gathers candidates.
  for (size_t i = 0; i < concepts.size(); ++i) {
    if (held[i] > 0 && common(held[i])) concepts[i].searched = !any_rare && held[i] == rarest;
  }
  return rarest > 0 && !any_rare;
}

namespace {

// The stems of a text as far as the concepts can mention them: a word is
// stemmed only when it starts as one of the concepts' stems does (stemming
// leaves a word's first two letters alone); the others stand as "", which
// no concept holds. Stemming every word of every candidate was most of a
// search's time in a large library.
class ConceptStems {
 public:
  explicit ConceptStems(const std::vector<Concept>& concepts) {
    for (const auto& c : concepts) {
      for (const auto& form : c.forms) {
        for (const auto& stem : form.stems) starts_.insert(stem.substr(0, 2));
      }
    }
  }

  std::vector<std::string> of(std::string_view text) const {
    std::vector<std::string> stems;
    for (const auto& word : words_of(text)) {
      stems.push_back(starts_.count(word.substr(0, 2)) != 0 ? porter_stem(word) : std::string());
    }
    return stems;
  }

 private:
  std::unordered_set<std::string> starts_;
};

}  // namespace

double covered_weight(const std::vector<Concept>& concepts, const Passage& passage,
                      double line_share) {
  const ConceptStems stemmed(concepts);
  const std::vector<std::string> heading = stemmed.of(passage.heading);
  std::vector<double> in_heading;
  for (const auto& c : concepts) in_heading.push_back(c.weight * mention_share(c, heading) / 2);
  // An answer is a sentence or a row: the question's words standing together
  // in one line of the passage count beside their being anywhere in it. In a
  // library that repeats the same parts on every page, most chunks hold all
  // of a question's words apart, and only this tells them from the one that
  // says them together.
  std::vector<std::string> text;
  double best_line = 0;
  for (size_t start = 0; start < passage.text.size();) {
    size_t end = passage.text.find('\n', start);
    if (end == std::string::npos) end = passage.text.size();
    const std::vector<std::string> line =
        stemmed.of(std::string_view(passage.text).substr(start, end - start));
    double covered = 0;
    for (size_t c = 0; c < concepts.size(); ++c) {
      covered += std::max(concepts[c].weight * mention_share(concepts[c], line), in_heading[c]);
    }
    best_line = std::max(best_line, covered);
    text.insert(text.end(), line.begin(), line.end());
    start = end + 1;
  }
  double anywhere = 0;
  for (size_t c = 0; c < concepts.size(); ++c) {
    anywhere += std::max(concepts[c].weight * mention_share(concepts[c], text), in_heading[c]);
  }
  return (1 - line_share) * anywhere + line_share * best_line;
}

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
           " ocr_pages TEXT NOT NULL);"},
          // Chunks carry the section heading they stand under, indexed beside
          // their text; the vocabulary view gives each stem's chunk count.
          {"search", 2,
           "ALTER TABLE search_chunks ADD COLUMN heading TEXT NOT NULL DEFAULT '';"
           "DROP TRIGGER search_chunks_added;"
           "DROP TRIGGER search_chunks_removed;"
           "DROP TABLE search_chunks_fts;"
           "CREATE VIRTUAL TABLE search_chunks_fts USING fts5("
           " text, heading, content='search_chunks', content_rowid='id',"
           " tokenize='porter unicode61 remove_diacritics 2');"
           "CREATE TRIGGER search_chunks_added AFTER INSERT ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (rowid, text, heading)"
           " VALUES (new.id, new.text, new.heading); END;"
           "CREATE TRIGGER search_chunks_removed AFTER DELETE ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (search_chunks_fts, rowid, text, heading)"
           " VALUES ('delete', old.id, old.text, old.heading); END;"
           "INSERT INTO search_chunks_fts (search_chunks_fts) VALUES ('rebuild');"
           "CREATE VIRTUAL TABLE search_vocabulary USING fts5vocab(search_chunks_fts, row);"},
          // Each thing once: a chunk's owner and tag are its document's, and a
          // heading is kept once per document, its chunks referring to it by
          // number (a manual's title stood in every one of its chunks). The
          // full-text index reads both through a view.
          {"search", 3,
           "CREATE TABLE search_headings ("
           " document_id INTEGER NOT NULL,"
           " ordinal INTEGER NOT NULL,"
           " text TEXT NOT NULL,"
           " PRIMARY KEY (document_id, ordinal)) WITHOUT ROWID;"
           "INSERT INTO search_headings (document_id, ordinal, text)"
           " SELECT document_id, row_number() OVER (PARTITION BY document_id ORDER BY heading) - 1,"
           " heading FROM (SELECT DISTINCT document_id, heading FROM search_chunks"
           " WHERE heading <> '');"
           "DROP TABLE search_vocabulary;"
           "DROP TRIGGER search_chunks_added;"
           "DROP TRIGGER search_chunks_removed;"
           "DROP TABLE search_chunks_fts;"
           "CREATE TABLE search_chunks_slim ("
           " id INTEGER PRIMARY KEY,"
           " document_id INTEGER NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " page INTEGER NOT NULL,"
           " ordinal INTEGER NOT NULL,"
           " heading INTEGER,"  // search_headings.ordinal of the document; NULL: none
           " text TEXT NOT NULL);"
           "INSERT INTO search_chunks_slim (id, document_id, page, ordinal, heading, text)"
           " SELECT c.id, c.document_id, c.page, c.ordinal, h.ordinal, c.text FROM search_chunks c"
           " LEFT JOIN search_headings h ON h.document_id = c.document_id AND h.text = c.heading"
           " ORDER BY c.id;"
           "DROP TABLE search_chunks;"
           "ALTER TABLE search_chunks_slim RENAME TO search_chunks;"
           "CREATE INDEX search_chunks_by_document ON search_chunks (document_id);"
           "CREATE VIEW search_chunk_texts AS SELECT c.id AS id, c.text AS text,"
           " coalesce(h.text, '') AS heading FROM search_chunks c LEFT JOIN search_headings h"
           " ON h.document_id = c.document_id AND h.ordinal = c.heading;"
           "CREATE VIRTUAL TABLE search_chunks_fts USING fts5("
           " text, heading, content='search_chunk_texts', content_rowid='id',"
           " tokenize='porter unicode61 remove_diacritics 2');"
           // A chunk's heading goes after it (remove_chunks): the delete still
           // finds the heading the index took.
           "CREATE TRIGGER search_chunks_added AFTER INSERT ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (rowid, text, heading) VALUES (new.id, new.text,"
           " coalesce((SELECT text FROM search_headings WHERE document_id = new.document_id"
           " AND ordinal = new.heading), '')); END;"
           "CREATE TRIGGER search_chunks_removed AFTER DELETE ON search_chunks BEGIN"
           " INSERT INTO search_chunks_fts (search_chunks_fts, rowid, text, heading)"
           " VALUES ('delete', old.id, old.text,"
           " coalesce((SELECT text FROM search_headings WHERE document_id = old.document_id"
           " AND ordinal = old.heading), '')); END;"
           // After the cascade has taken the document's chunks out.
           "CREATE TRIGGER search_headings_removed AFTER DELETE ON documents BEGIN"
           " DELETE FROM search_headings WHERE document_id = old.id; END;"
           "INSERT INTO search_chunks_fts (search_chunks_fts) VALUES ('rebuild');"
           "CREATE VIRTUAL TABLE search_vocabulary USING fts5vocab(search_chunks_fts, row);"},
          // A chunk's full-text row is written beside it (write_chunks): a
          // statement that fires a trigger opens a savepoint, and at each one
          // FTS5 writes out what it holds, so a library's rows went to the
          // index a few at a time (a fourth of the time a large upload took).
          {"search", 4, "DROP TRIGGER search_chunks_added;"},
          // PostgreSQL: the same tables. A chunk's tsvector (the English
          // configuration, text and heading) finds candidates through a GIN
          // index; its stems and word count, as FTS5 reads them, keep the
          // vocabulary (each stem's chunk count) and the totals that rank
          // them. Statement triggers keep both, also when chunks go by
          // cascade with their document; they take the writers' lock
          // (store/database.cpp) first, so that a delete outside a
          // Transaction waits its turn instead of meeting a writer on the
          // vocabulary's rows in another order.
          {"search", 1,
           "CREATE TABLE search_headings ("
           " document_id BIGINT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " ordinal BIGINT NOT NULL,"
           " text TEXT NOT NULL,"
           " PRIMARY KEY (document_id, ordinal));"
           // Ids are given as SQLite gives a rowid (the largest so far + 1,
           // taken again once the last rows go), so that the same library
           // has the same ids, and the same count of chunks weighs words.
           "CREATE TABLE search_chunks ("
           " id BIGINT PRIMARY KEY,"
           " document_id BIGINT NOT NULL REFERENCES documents(id) ON DELETE CASCADE,"
           " page BIGINT NOT NULL,"
           " ordinal BIGINT NOT NULL,"
           " heading BIGINT,"
           " text TEXT NOT NULL,"
           " terms TEXT[] NOT NULL,"
           " tokens BIGINT NOT NULL,"
           " words TSVECTOR NOT NULL);"
           "CREATE INDEX search_chunks_by_document ON search_chunks (document_id);"
           "CREATE INDEX search_chunks_by_word ON search_chunks USING GIN (words);"
           // How many chunks hold a phrase of several words (its weight).
           "CREATE INDEX search_chunks_by_term ON search_chunks USING GIN (terms);"
           "CREATE TABLE search_vocabulary (term TEXT PRIMARY KEY, doc BIGINT NOT NULL);"
           "CREATE TABLE search_totals ("
           " id BIGINT PRIMARY KEY CHECK (id = 1),"
           " chunks BIGINT NOT NULL,"
           " tokens BIGINT NOT NULL,"
           " generation BIGINT NOT NULL);"
           "INSERT INTO search_totals (id, chunks, tokens, generation) VALUES (1, 0, 0, 0);"
           "CREATE FUNCTION search_chunks_added() RETURNS trigger LANGUAGE plpgsql AS $$"
           " BEGIN"
           "  IF NOT EXISTS (SELECT 1 FROM added) THEN RETURN NULL; END IF;"
           "  PERFORM pg_advisory_xact_lock(" + std::to_string(kWritersLock) + ");"
           "  INSERT INTO search_vocabulary (term, doc)"
           "   SELECT u.term, count(*) FROM added, unnest(added.terms) AS u(term)"
           "   GROUP BY u.term ORDER BY u.term"
           "   ON CONFLICT (term) DO UPDATE SET doc = search_vocabulary.doc + excluded.doc;"
           "  UPDATE search_totals SET chunks = chunks + (SELECT count(*) FROM added),"
           "   tokens = tokens + (SELECT coalesce(sum(a.tokens), 0) FROM added a),"
           "   generation = generation + 1;"
           "  RETURN NULL;"
           " END $$;"
           "CREATE TRIGGER search_chunks_added AFTER INSERT ON search_chunks"
           " REFERENCING NEW TABLE AS added FOR EACH STATEMENT"
           " EXECUTE FUNCTION search_chunks_added();"
           "CREATE FUNCTION search_chunks_removed() RETURNS trigger LANGUAGE plpgsql AS $$"
           " BEGIN"
           "  IF NOT EXISTS (SELECT 1 FROM gone) THEN RETURN NULL; END IF;"
           "  PERFORM pg_advisory_xact_lock(" + std::to_string(kWritersLock) + ");"
           "  UPDATE search_vocabulary v SET doc = v.doc - g.n"
           "   FROM (SELECT u.term, count(*) AS n FROM gone, unnest(gone.terms) AS u(term)"
           "   GROUP BY u.term) g WHERE v.term = g.term;"
           "  DELETE FROM search_vocabulary v WHERE v.doc <= 0"
           "   AND v.term IN (SELECT u.term FROM gone, unnest(gone.terms) AS u(term));"
           "  UPDATE search_totals SET chunks = chunks - (SELECT count(*) FROM gone),"
           "   tokens = tokens - (SELECT coalesce(sum(g.tokens), 0) FROM gone g),"
           "   generation = generation + 1;"
           "  RETURN NULL;"
           " END $$;"
           "CREATE TRIGGER search_chunks_removed AFTER DELETE ON search_chunks"
           " REFERENCING OLD TABLE AS gone FOR EACH STATEMENT"
           " EXECUTE FUNCTION search_chunks_removed();"
           "CREATE TABLE search_text_status ("
           " document_id BIGINT PRIMARY KEY REFERENCES documents(id) ON DELETE CASCADE,"
           " user_sub TEXT NOT NULL,"
           " status TEXT NOT NULL,"
           " detail TEXT NOT NULL,"
           " pages_with_text BIGINT NOT NULL,"
           " ocr_pages TEXT NOT NULL);",
           Dialect::postgres}};
}

void ChunkIndex::replace_document(const std::string& user_sub, std::int64_t document_id,
                                  const std::vector<Chunk>& chunks, const TextStatus& status) {
  auto db = folder_.connect();
  Transaction transaction(db);
  write_chunks(db, user_sub, document_id, chunks);
  write_status(db, user_sub, document_id, status);
  transaction.commit();
}

void ChunkIndex::replace_documents(const std::vector<const IndexedDocument*>& documents) {
  auto db = folder_.connect();
  if (db.dialect() == Dialect::postgres) {
    Transaction transaction(db);
    // Its commit does not wait for the disk either.
    db.execute("SET LOCAL synchronous_commit TO OFF");
    for (const IndexedDocument* document : documents) {
      write_chunks(db, document->user_sub, document->document_id, document->chunks);
      write_status(db, document->user_sub, document->document_id, document->status);
    }
    transaction.commit();
    return;
  }
  // For this connection's commits only; back to FULL before it returns to
  // the pool, whatever happens.
  db.execute("PRAGMA synchronous=NORMAL");
  struct FullSync {
    Database& db;
    ~FullSync() {
      try {
        db.execute("PRAGMA synchronous=FULL");
      } catch (...) {
        // Only refused inside a transaction, which the connection is not in.
      }
    }
  } full_sync{db};
  Transaction transaction(db);
  for (const IndexedDocument* document : documents) {
    write_chunks(db, document->user_sub, document->document_id, document->chunks);
    write_status(db, document->user_sub, document->document_id, document->status);
  }
  transaction.commit();
}

void ChunkIndex::write_status(Database& db, const std::string& user_sub, std::int64_t document_id,
                              const TextStatus& status) {
  db.prepare(
        "INSERT INTO search_text_status"
        " (document_id, user_sub, status, detail, pages_with_text, ocr_pages)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (document_id) DO UPDATE SET"
        " user_sub = excluded.user_sub, status = excluded.status, detail = excluded.detail,"
        " pages_with_text = excluded.pages_with_text, ocr_pages = excluded.ocr_pages")
      .bind(1, document_id)
      .bind(2, user_sub)
      .bind(3, status.status)
      .bind(4, status.detail)
      .bind(5, status.pages_with_text)
      .bind(6, nlohmann::json(status.ocr_pages).dump())
      .run();
}

void ChunkIndex::replace_chunks(const std::string& user_sub, std::int64_t document_id,
                                const std::vector<Chunk>& chunks) {
  auto db = folder_.connect();
  Transaction transaction(db);
  write_chunks(db, user_sub, document_id, chunks);
  transaction.commit();
}

namespace {

// The words PostgreSQL's English configuration leaves out of a tsvector (its
// english.stop). A chunk's tsvector keeps those it holds beside the stems
// (in the simple configuration), so that a phrase of them alone ("off",
// "out") still finds the chunks FTS5 finds.
bool is_english_stop_word(std::string_view word) {
  static const std::unordered_set<std::string_view> words = {
      "i",       "me",      "my",      "myself",   "we",         "our",    "ours",    "ourselves",
      "you",     "your",    "yours",   "yourself", "yourselves", "he",     "him",     "his",
      "himself", "she",     "her",     "hers",     "herself",    "it",     "its",     "itself",
      "they",    "them",    "their",   "theirs",   "themselves", "what",   "which",   "who",
      "whom",    "this",    "that",    "these",    "those",      "am",     "is",      "are",
      "was",     "were",    "be",      "been",     "being",      "have",   "has",     "had",
      "having",  "do",      "does",    "did",      "doing",      "a",      "an",      "the",
      "and",     "but",     "if",      "or",       "because",    "as",     "until",   "while",
      "of",      "at",      "by",      "for",      "with",       "about",  "against", "between",
      "into",    "through", "during",  "before",   "after",      "above",  "below",   "to",
      "from",    "up",      "down",    "in",       "out",        "on",     "off",     "over",
      "under",   "again",   "further", "then",     "once",       "here",   "there",   "when",
      "where",   "why",     "how",     "all",      "any",        "both",   "each",    "few",
      "more",    "most",    "other",   "some",     "such",       "no",     "nor",     "not",
      "only",    "own",     "same",    "so",       "than",       "too",    "very",    "s",
      "t",       "can",     "will",    "just",     "don",        "should", "now"};
  return words.contains(word);
}

// Without NUL, which PostgreSQL's text cannot hold (the JSON that carries it
// replaces invalid UTF-8).
std::string as_postgres_text(std::string text) {
  std::erase(text, '\0');
  return text;
}

// PostgreSQL: the document's headings and chunks in one statement each (a
// manual's thousands of chunks in as many round trips took most of its
// indexing). Each chunk carries what the ranking counts: its distinct stems
// (the vocabulary's triggers add them up) and its number of words, as FTS5
// reads its text and heading.
void write_chunks_postgres(Database& db, std::int64_t document_id,
                           const std::vector<Chunk>& chunks) {
  std::unordered_map<std::string, std::int64_t> known;
  nlohmann::json headings = nlohmann::json::array();
  nlohmann::json rows = nlohmann::json::array();
  for (const Chunk& chunk : chunks) {
    nlohmann::json heading = nullptr;
    std::string heading_text;
    if (!chunk.heading.empty()) {
      heading_text = as_postgres_text(chunk.heading);
      const auto [at, added] =
          known.emplace(chunk.heading, static_cast<std::int64_t>(known.size()));
      if (added) headings.push_back({{"ordinal", at->second}, {"text", heading_text}});
      heading = at->second;
    }
    std::vector<std::string> stems = index_stems(chunk.text);
    const std::vector<std::string> heading_stems = index_stems(chunk.heading);
    const auto tokens = static_cast<std::int64_t>(stems.size() + heading_stems.size());
    stems.insert(stems.end(), heading_stems.begin(), heading_stems.end());
    const std::set<std::string> distinct(stems.begin(), stems.end());
    std::string terms;
    for (const auto& stem : distinct) terms += (terms.empty() ? "" : " ") + stem;
    std::set<std::string> stop_words;
    for (const auto* text : {&chunk.text, &chunk.heading}) {
      for (auto& word : words_of(*text)) {
        if (is_english_stop_word(word)) stop_words.insert(std::move(word));
      }
    }
    std::string stops;
    for (const auto& word : stop_words) stops += (stops.empty() ? "" : " ") + word;
    rows.push_back({{"n", rows.size()},
                    {"page", chunk.page},
                    {"ordinal", chunk.ordinal},
                    {"heading", heading},
                    {"text", as_postgres_text(chunk.text)},
                    {"heading_text", heading_text},
                    {"terms", as_postgres_text(terms)},
                    {"stops", stops},
                    {"tokens", tokens}});
  }
  const auto dump = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (!headings.empty()) {
    db.prepare(
          "INSERT INTO search_headings (document_id, ordinal, text)"
          " SELECT ?1, x.ordinal, x.text FROM json_to_recordset(CAST(?2 AS JSON))"
          " AS x(ordinal BIGINT, text TEXT)")
        .bind(1, document_id)
        .bind(2, dump(headings))
        .run();
  }
  if (rows.empty()) return;
  // Ids as SQLite gives them, one after another in the chunks' order; safe
  // inside the writing transaction, which writers take one at a time.
  db.prepare(
        "INSERT INTO search_chunks"
        " (id, document_id, page, ordinal, heading, text, terms, tokens, words)"
        " SELECT (SELECT coalesce(max(id), 0) FROM search_chunks) + 1 + x.n, ?1, x.page,"
        " x.ordinal, x.heading, x.text, string_to_array(x.terms, ' '), x.tokens,"
        " to_tsvector('english', x.text) || to_tsvector('english', x.heading_text)"
        " || to_tsvector('simple', x.stops)"
        " FROM json_to_recordset(CAST(?2 AS JSON)) AS x(n BIGINT, page BIGINT, ordinal BIGINT,"
        " heading BIGINT, text TEXT, heading_text TEXT, terms TEXT, stops TEXT, tokens BIGINT)")
      .bind(1, document_id)
      .bind(2, dump(rows))
      .run();
}

}  // namespace

void ChunkIndex::write_chunks(Database& db, const std::string& user_sub, std::int64_t document_id,
                              const std::vector<Chunk>& chunks) {
  remove_chunks(db, user_sub, document_id);
  if (db.dialect() == Dialect::postgres) return write_chunks_postgres(db, document_id, chunks);
  // Each heading once per document; its chunks refer to it by number.
  std::unordered_map<std::string, std::int64_t> headings;
  auto add_heading =
      db.prepare("INSERT INTO search_headings (document_id, ordinal, text) VALUES (?1, ?2, ?3)");
  auto insert = db.prepare(
      "INSERT INTO search_chunks (document_id, page, ordinal, heading, text)"
      " VALUES (?1, ?2, ?3, nullif(?4, -1), ?5)");
  auto index_text =
      db.prepare("INSERT INTO search_chunks_fts (rowid, text, heading) VALUES (?1, ?2, ?3)");
  for (const Chunk& chunk : chunks) {
    std::int64_t heading = -1;  // none
    if (!chunk.heading.empty()) {
      const auto [known, added] =
          headings.emplace(chunk.heading, static_cast<std::int64_t>(headings.size()));
      if (added) {
        add_heading.bind(1, document_id).bind(2, known->second).bind(3, chunk.heading).run();
        add_heading.reset();
      }
      heading = known->second;
    }
    insert.bind(1, document_id)
        .bind(2, chunk.page)
        .bind(3, chunk.ordinal)
        .bind(4, heading)
        .bind(5, chunk.text)
        .run();
    insert.reset();
    index_text.bind(1, db.last_insert_id()).bind(2, chunk.text).bind(3, chunk.heading).run();
    index_text.reset();
  }
}

// The chunks first: their full-text rows are taken out with their headings.
void ChunkIndex::remove_chunks(Database& db, const std::string& user_sub,
                               std::int64_t document_id) {
  db.prepare(
        "DELETE FROM search_chunks WHERE document_id = ?1"
        " AND document_id IN (SELECT id FROM documents WHERE id = ?1 AND user_sub = ?2)")
      .bind(1, document_id)
      .bind(2, user_sub)
      .run();
  db.prepare(
        "DELETE FROM search_headings WHERE document_id = ?1"
        " AND document_id IN (SELECT id FROM documents WHERE id = ?1 AND user_sub = ?2)")
      .bind(1, document_id)
      .bind(2, user_sub)
      .run();
}

void ChunkIndex::truncate_log() {
  auto db = folder_.connect();
  if (db.dialect() == Dialect::postgres) return;  // the server keeps its own log
  db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

void ChunkIndex::remove_document(const std::string& user_sub, std::int64_t document_id) {
  auto db = folder_.connect();
  Transaction transaction(db);
  remove_chunks(db, user_sub, document_id);
  db.prepare("DELETE FROM search_text_status WHERE user_sub = ?1 AND document_id = ?2")
      .bind(1, user_sub)
      .bind(2, document_id)
      .run();
  transaction.commit();
}

namespace {

// A row of search_text_status from its status column on.
TextStatus text_status_of(const Statement& row, int first) {
  TextStatus status;
  status.status = row.text(first);
  status.detail = row.text(first + 1);
  status.pages_with_text = static_cast<int>(row.integer(first + 2));
  const std::string ocr_pages = row.text(first + 3);
  if (ocr_pages == "[]") return status;
  auto pages = nlohmann::json::parse(ocr_pages, nullptr, false);
  if (pages.is_array()) {
    for (const auto& page : pages) {
      if (page.is_number_integer()) status.ocr_pages.push_back(page.get<int>());
    }
  }
  return status;
}

}  // namespace

std::optional<TextStatus> ChunkIndex::text_status(const std::string& user_sub,
                                                  std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT status, detail, pages_with_text, ocr_pages FROM search_text_status"
      " WHERE user_sub = ?1 AND document_id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  if (!query.step()) return std::nullopt;
  return text_status_of(query, 0);
}

std::unordered_map<std::int64_t, TextStatus> ChunkIndex::text_statuses(
    const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT document_id, status, detail, pages_with_text, ocr_pages FROM search_text_status"
      " WHERE user_sub = ?1");
  query.bind(1, user_sub);
  std::unordered_map<std::int64_t, TextStatus> statuses;
  while (query.step()) statuses.emplace(query.integer(0), text_status_of(query, 1));
  return statuses;
}

std::vector<Passage> ChunkIndex::retrieve(const RetrievalQuery& query) const {
  std::vector<Passage> passages;
  if (query.limit <= 0) return passages;
  std::shared_ptr<AnalysedQuestion> analysed =
      query.analysed ? query.analysed
                     : std::make_shared<AnalysedQuestion>(analyse_question(query.text));
  auto db = folder_.connect();
  // When even the rarest concept is held by much of a large index, its forms
  // alone gather the candidates: not the words of a phrase apart nor the
  // question's word pairs, common words that cost most to match. Nor are
  // they ranked: ranking every chunk that holds a common phrase ("bilge
  // pump" in a fleet's library) costs more than all the rest of an answer,
  // and tells little, each holding it a time or two; the newest are taken,
  // and which of them says the question's words together decides.
  const bool broad = weigh_concepts(db, analysed->concepts, *counts_);
  std::vector<Concept> concepts = analysed->concepts;
  const std::vector<std::string> phrases =
      broad ? match_phrases(concepts, "", false) : match_phrases(concepts, query.text);
  if (phrases.empty()) return passages;

  // BM25 gathers the candidates; how much of the question each one covers
  // decides their order, so that a page holding every key word of a question
  // beats one repeating a single word, and words no page uses cost nothing.
  // Candidates found by fewer of the question's words are more, so that
  // enough of them also hold the rest.
  const bool narrowed =
      std::any_of(concepts.begin(), concepts.end(), [](const Concept& c) { return !c.searched; });
  const int pool = std::max(kCandidatePool, query.limit * 4) * (narrowed ? 4 : 1);
  passages = best_passages(db, phrases, query, pool, broad ? Order::recent : Order::bm25, *counts_);
  // The rarer words may be other users' only: then every concept gathers,
  // each by its forms alone.
  if (narrowed && passages.size() < static_cast<size_t>(query.limit)) {
    for (auto& c : concepts) c.searched = true;
    passages =
        best_passages(db, match_phrases(concepts, "", false), query, pool, Order::plain, *counts_);
  }
  double best_bm25 = 0;
  for (const auto& passage : passages) best_bm25 = std::max(best_bm25, passage.score);
  double total = 0;
  for (const auto& c : concepts) total += c.weight;
  for (auto& passage : passages) {
    const double covered =
        total > 0 ? covered_weight(concepts, passage,
                                   narrowed ? kNarrowedBestLineShare : kBestLineShare) /
                        total
                  : 0;
    passage.score = covered + kBm25Share * (best_bm25 > 0 ? passage.score / best_bm25 : 0);
  }
  std::stable_sort(passages.begin(), passages.end(),
                   [](const Passage& a, const Passage& b) { return a.score > b.score; });
  if (passages.size() > static_cast<size_t>(query.limit)) {
    passages.resize(static_cast<size_t>(query.limit));
  }
  return passages;
}

std::vector<PageText> ChunkIndex::page_texts(const std::string& user_sub,
                                             std::int64_t document_id) const {
  auto db = folder_.connect();
  auto select = db.prepare(
      "SELECT c.page, c.text FROM search_chunks c JOIN documents d ON d.id = c.document_id"
      " WHERE d.user_sub = ?1 AND c.document_id = ?2 ORDER BY c.ordinal");
  select.bind(1, user_sub).bind(2, document_id);
  std::vector<PageText> pages;
  std::vector<std::string> units;  // of the current page
  auto close_page = [&] {
    if (pages.empty()) return;
    for (const auto& unit : units) {
      if (!pages.back().text.empty()) pages.back().text += '\n';
      pages.back().text += unit;
    }
    units.clear();
  };
  while (select.step()) {
    const int page = static_cast<int>(select.integer(0));
    if (pages.empty() || pages.back().number != page) {
      close_page();
      pages.push_back(PageText{page, {}});
    }
    std::vector<std::string> next;
    const std::string text = select.text(1);
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      next.emplace_back(text, start, end - start);
      start = end + 1;
    }
    // A chunk opens with the tail of the one before it: skip what overlaps.
    size_t overlap = std::min(units.size(), next.size());
    while (overlap > 0 && !std::equal(next.begin(), next.begin() + static_cast<long>(overlap),
                                      units.end() - static_cast<long>(overlap))) {
      --overlap;
    }
    units.insert(units.end(), next.begin() + static_cast<long>(overlap), next.end());
  }
  close_page();
  return pages;
}

std::vector<std::pair<std::string, std::int64_t>> ChunkIndex::documents_without_text(
    const std::optional<std::string>& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT d.user_sub, d.id FROM documents d"
      " WHERE (CAST(?1 AS TEXT) IS NULL OR d.user_sub = ?1)"
      " AND NOT EXISTS (SELECT 1 FROM search_text_status s WHERE s.document_id = d.id)"
      " ORDER BY d.id");
  query.bind_optional(1, user_sub);
  std::vector<std::pair<std::string, std::int64_t>> documents;
  while (query.step()) documents.emplace_back(query.text(0), query.integer(1));
  return documents;
}

std::int64_t ChunkIndex::chunk_count(const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT count(*) FROM search_chunks c JOIN documents d ON d.id = c.document_id"
      " WHERE d.user_sub = ?1");
  query.bind(1, user_sub);
  query.step();
  return query.integer(0);
}

}  // namespace keelory::server::search
