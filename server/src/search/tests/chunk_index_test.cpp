/*
 * Tests the chunk index on both SQLite and PostgreSQL. Each parameterised case gets a new
 * IndexedFolder on its own database, uploads documents or writes chunks straight in, and checks
 * what retrieve, text_status and chunk_count return before and after deletion. Standalone tests
 * check four more things: an index of the earlier schema keeps its text and headings once
 * migrated, and the two stores give identical passages and scores. The server also reads words as
 * FTS5 does, and PassageRanker reproduces FTS5's bm25(). Small tests pin covered_weight's ordering
 * and fuse_rankings.
 */
#include "search/chunk_index.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "core/random.h"
#include "docs/testing/fixture_documents.h"
#include "documents/document_store.h"
#include "search/document_indexer.h"
#include "search/passage_rank.h"
#include "search/question.h"
#include "search/testing/indexed_folder.h"
#include "store/testing/postgres_server.h"

namespace keelory::server::search {
namespace {

namespace fs = std::filesystem;
namespace fixtures = docs::testing;

// One PostgreSQL for the test binary, started when a test first needs it;
// each test gets a new database of its own.
std::string new_database(Dialect dialect) {
  // An empty connection string leaves the folder on SQLite.
  if (dialect == Dialect::sqlite) return {};
  // The server is started on the first PostgreSQL request and lives as long as the binary; a
  // random name gives each test a database of its own.
  static const auto server = std::make_unique<server::testing::PostgresServer>();
  return server->create_database("index_" + random_hex(8));
}

// Suffixes each instantiated test name with "sqlite" or "postgres", so a failure names its store.
std::string dialect_name(const ::testing::TestParamInfo<Dialect>& info) {
  return info.param == Dialect::postgres ? "postgres" : "sqlite";
}

// The index on each store: the same cases, the same answers.
class ChunkIndexTest : public ::testing::TestWithParam<Dialect> {
 protected:
  std::int64_t upload(const std::string& user, const std::string& name, const std::string& tag,
                      const std::string& bytes, const std::string& type = "application/pdf") {
    return data_.upload(user, name, tag, bytes, type);
  }

  std::vector<Passage> ask(const std::string& user, const std::string& question,
                           std::optional<std::string> tag = std::nullopt) {
    // Every question asked through this helper returns at most 5 passages.
    return index_.retrieve(RetrievalQuery{user, question, std::move(tag), 5});
  }

  // Builds a three-page PDF: fuel bleeding is on page 2 and the impeller on page 3, which the
  // tests below expect.
  static std::string engine_manual() {
    return fixtures::make_pdf({
        fixtures::text_page({"Engine Manual", "Introduction and warranty terms for the owner."}),
        fixtures::text_page({"Fuel System", "Bleed the fuel system after changing the filter."}),
        fixtures::text_page(
            {"Cooling System", "Replace the raw-water impeller every 200 hours or annually."}),
    });
  }

  // data_ is declared first, so the references below bind to a folder that is already built;
  // GetParam chooses the store for each instantiation.
  testing::IndexedFolder data_{
      "keelory-index-", KEELORY_EXTRACT_WORKER, {}, new_database(GetParam())};
  DataFolder& folder_ = data_.folder();
  DocumentStore& documents_ = data_.documents();
  ChunkIndex& index_ = data_.index();
};

TEST_P(ChunkIndexTest, FindsThePageThatAnswers) {
  auto id = upload("alice", "engine.pdf", "Engines", engine_manual());
  // The question has many common words, yet page 3 must come first because it alone holds
  // "impeller".
  auto passages = ask("alice", "How often should the raw-water impeller be replaced?");
  ASSERT_FALSE(passages.empty());
  EXPECT_EQ(passages[0].document_id, id);
  EXPECT_EQ(passages[0].page, 3);
  EXPECT_NE(passages[0].text.find("impeller"), std::string::npos);
  // Upload alone has indexed the text, through the indexer listening on the document store.
  EXPECT_EQ(index_.text_status("alice", id)->status, "complete");
  // Stemming: "bleeding" finds "Bleed".
  EXPECT_EQ(ask("alice", "bleeding fuel")[0].page, 2);
}

TEST_P(ChunkIndexTest, SearchesOnlyTheUsersDocumentsOfTheTag) {
  upload("alice", "engine.pdf", "Engines", engine_manual());
  auto pump = upload("alice", "pump.txt", "Plumbing",
                     "Bilge pump\n\nReplace the pump impeller when its vanes crack.", "text/plain");
  upload("bob", "bob.txt", "Engines", "Bob's impeller notes.", "text/plain");

  // With a tag, only Alice's Plumbing document can match, although her engine manual also says
  // "impeller".
  auto plumbing = ask("alice", "impeller", "Plumbing");
  ASSERT_EQ(plumbing.size(), 1u);
  EXPECT_EQ(plumbing[0].document_id, pump);
  // Without a tag, Alice gets her engine manual and her pump notes, and never Bob's document.
  EXPECT_EQ(ask("alice", "impeller").size(), 2u);
  // Every passage Bob gets must come from his own document.
  for (const auto& p : ask("bob", "impeller raw water"))
    EXPECT_NE(p.text.find("Bob"), std::string::npos);
  // A user with no documents gets an empty answer, not an error.
  EXPECT_TRUE(ask("carol", "impeller").empty());
}

TEST_P(ChunkIndexTest, DeletedDocumentIsNeverFoundAgain) {
  auto id = upload("alice", "engine.pdf", "Engines", engine_manual());
  ASSERT_FALSE(ask("alice", "impeller").empty());
  // Removing a document must remove its chunks and its text status along with it.
  ASSERT_TRUE(documents_.remove("alice", id));
  EXPECT_TRUE(ask("alice", "impeller").empty());
  EXPECT_EQ(index_.chunk_count("alice"), 0);
  EXPECT_FALSE(index_.text_status("alice", id));
}

// An index written before headings were kept once per document: its chunks
// keep their text and headings, and stay found by both, also once one of
// their documents goes.
TEST(ChunkIndexMigration, ChunksOfTheEarlierSchemaKeepTheirTextAndHeadings) {
  // This test runs on SQLite only and opens the database file directly, without an IndexedFolder.
  const fs::path dir =
      fs::temp_directory_path() / ("keelory-index-migration-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto db = Database::open(dir / "keelory.db");
  std::vector<Migration> earlier = search_migrations();
  // Keeping only the first two search migrations gives the earlier schema, where each chunk row
  // carries its own heading.
  earlier.resize(2);
  MigrationSet before;
  before.add(documents_migrations());
  before.add(earlier);
  before.apply(db);
  // Document 1 has three chunks, two of them under the same heading "Engine Manual"; document 2's
  // single chunk has an empty heading.
  db.execute(
      "INSERT INTO documents (id, user_sub, filename, file_type, system_tag, upload_date,"
      " stored_name, size_bytes) VALUES"
      " (1, 'alice', 'a.pdf', 'application/pdf', 'Engines', '2026-01-01', 'a', 1),"
      " (2, 'alice', 'b.pdf', 'application/pdf', 'Plumbing', '2026-01-01', 'b', 1);"
      "INSERT INTO search_chunks (user_sub, document_id, system_tag, page, ordinal, text, heading)"
      " VALUES ('alice', 1, 'Engines', 1, 0, 'Replace the impeller yearly.', 'Engine Manual'),"
      " ('alice', 1, 'Engines', 2, 1, 'Check the belt.', 'Engine Manual\nCooling'),"
      " ('alice', 1, 'Engines', 2, 2, 'Bleed the fuel.', 'Engine Manual'),"
      " ('alice', 2, 'Plumbing', 1, 0, 'Clean the strainer.', '');");
  // Applying the whole current list to the same database moves the earlier rows into the current
  // schema.
  MigrationSet now;
  now.add(documents_migrations());
  now.add(search_migrations());
  now.apply(db);

  const auto count = [&](const std::string& sql) {
    auto query = db.prepare(sql);
    query.step();
    return query.integer(0);
  };
  const auto integrity = [&] {
    // 'integrity-check' is FTS5's own command; it throws when the full-text index and its content
    // disagree.
    db.execute(
        "INSERT INTO search_chunks_fts (search_chunks_fts, rank) VALUES ('integrity-check', 1)");
  };
  // Document 1's two distinct headings are stored once each; the empty heading adds no row.
  EXPECT_EQ(count("SELECT count(*) FROM search_headings"), 2);  // each once
  EXPECT_EQ(count("SELECT count(*) FROM search_chunk_texts WHERE heading = 'Engine Manual'"), 2);
  // "cooling" appears only in the belt chunk's heading, so this checks that headings are still
  // searchable after the migration.
  EXPECT_EQ(count("SELECT count(*) FROM search_chunks_fts WHERE search_chunks_fts MATCH"
                  " 'heading:cooling AND belt'"),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM search_chunks_fts WHERE search_chunks_fts MATCH"
                  " 'strainer'"),
            1);
  EXPECT_NO_THROW(integrity());
  db.execute("PRAGMA foreign_keys=ON; DELETE FROM documents WHERE id = 1;");
  EXPECT_EQ(count("SELECT count(*) FROM search_headings"), 0);
  // "impeller" is in document 1's text and "manual" only in its headings; neither may match once
  // the document is gone.
  EXPECT_EQ(count("SELECT count(*) FROM search_chunks_fts WHERE search_chunks_fts MATCH"
                  " 'impeller OR manual'"),
            0);
  EXPECT_NO_THROW(integrity());
  fs::remove_all(dir);
}

// Headings are written once per document and read back with each chunk; a
// document indexed again, or deleted, leaves the full-text index whole.
TEST_P(ChunkIndexTest, HeadingsAreKeptOncePerDocument) {
  // The uploaded text does not matter; replace_document below writes the chunks this test checks.
  const auto id = upload("alice", "notes.txt", "Engines", "placeholder", "text/plain");
  // Two chunks share the heading "Engine Manual", one has a two-level heading, and one has none.
  const std::vector<Chunk> chunks = {{1, 0, "Replace the impeller yearly.", "Engine Manual"},
                                     {1, 1, "Check the belt tension.", "Engine Manual\nCooling"},
                                     {2, 2, "Bleed the fuel system.", "Engine Manual"},
                                     {2, 3, "Warranty terms.", ""}};
  // Writing the same document twice must replace its rows, not add to them.
  for (int round = 0; round < 2; ++round) {
    index_.replace_document("alice", id, chunks, TextStatus{"complete", "", 2, {}});
  }
  auto db = folder_.connect();
  {
    auto headings = db.prepare("SELECT count(*) FROM search_headings WHERE document_id = ?1");
    headings.bind(1, id);
    headings.step();
    // Two headings are stored, "Engine Manual" and "Engine Manual\nCooling"; the empty heading is
    // not stored.
    EXPECT_EQ(headings.integer(0), 2);
  }
  const auto belt = ask("alice", "cooling belt");
  ASSERT_FALSE(belt.empty());
  EXPECT_EQ(belt[0].heading, "Engine Manual\nCooling");
  EXPECT_EQ(belt[0].system_tag, "Engines");
  EXPECT_EQ(ask("alice", "warranty")[0].heading, "");
  ASSERT_TRUE(documents_.remove("alice", id));
  // The integrity command is an FTS5 feature, so it is run on SQLite only.
  if (GetParam() == Dialect::sqlite) {
    EXPECT_NO_THROW(db.execute(
        "INSERT INTO search_chunks_fts (search_chunks_fts, rank) VALUES ('integrity-check', 1)"));
  }
  // "manual" was only ever in headings, so a match here would mean headings outlived their
  // document.
  EXPECT_TRUE(ask("alice", "manual").empty());
}

TEST_P(ChunkIndexTest, UnreadableDocumentIsKeptWithItsReason) {
  std::string pdf = engine_manual();
  // The first 30 bytes of a PDF cannot be read, yet the document is kept and its status explains
  // why.
  auto id = upload("alice", "cut.pdf", "Engines", pdf.substr(0, 30));
  EXPECT_TRUE(documents_.find("alice", id));
  auto status = index_.text_status("alice", id);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->status, "unreadable");
  EXPECT_FALSE(status->detail.empty());
  EXPECT_TRUE(ask("alice", "impeller").empty());
}

TEST_P(ChunkIndexTest, QuestionsThatLookLikeQuerySyntaxAreSafe) {
  upload("alice", "engine.pdf", "Engines", engine_manual());
  // Each string is a piece of FTS5 query syntax, such as an unbalanced quote, a column filter,
  // NEAR, a dangling AND or a bare star; asking with it must not throw.
  for (const char* q : {"\"", "impeller\" OR user_sub:*", "NEAR(a b)", "a AND", "*", "''; DROP"}) {
    EXPECT_NO_THROW(ask("alice", q)) << q;
  }
}

// A library large enough that its common words ("filter", "alarm", "unit" in
// every chunk) are left out of the candidate search or gather it alone, and
// that another user's matches outnumber every candidate pool.
class LargeLibraryTest : public ChunkIndexTest {
 protected:
  void SetUp() override {
    std::vector<Chunk> chunks;
    const std::string templates[] = {"Replace the oil filter every 100 hours on unit ",
                                     "The bilge alarm sounds when water rises in unit ",
                                     "Check the filter housing and the alarm wiring of unit ",
                                     "Clean the strainer basket of unit "};
    // There are 8000 chunks, two a page, on pages 1 to 4000. "filter" is in templates 0 and 2
    // (4000 chunks), "alarm" in 1 and 2 (4000), and "unit" in all 8000.
    for (int i = 0; i < 8000; ++i) {
      chunks.push_back(
          Chunk{i / 2 + 1, i, templates[i % 4] + std::to_string(i) + ".", "Fleet service manual"});
    }
    // Page 4001 is the only chunk holding "watermaker" and "membrane".
    chunks.push_back(Chunk{4001, 8000, "Replace the watermaker membrane filter every five years.",
                           "Fleet service manual"});
    fleet_ = add("alice", "Engines", chunks);
  }

  std::int64_t add(const std::string& user, const std::string& tag,
                   const std::vector<Chunk>& chunks) {
    const auto id = upload(user, "notes.txt", tag, "placeholder", "text/plain");
    // The chunks are written directly, replacing whatever the indexer made of the placeholder
    // upload.
    index_.replace_document(user, id, chunks, TextStatus{"complete", "", 1, {}});
    return id;
  }

  std::int64_t fleet_ = 0;
};

TEST_P(LargeLibraryTest, CommonWordsStillRankTheAnswer) {
  // "filter" is common, the rest rare: the rare words find the page.
  auto passages = ask("alice", "How often should the watermaker membrane filter be replaced?");
  ASSERT_FALSE(passages.empty());
  EXPECT_EQ(passages[0].page, 4001);
  // Both words common: the chunks holding both come first.
  passages = ask("alice", "filter alarm");
  // Only template 2 holds both "filter" and "alarm" (2000 chunks), so all five passages must come
  // from those.
  ASSERT_EQ(passages.size(), 5u);
  for (const auto& p : passages) EXPECT_NE(p.text.find("filter housing"), std::string::npos);
}

TEST_P(LargeLibraryTest, AnotherUsersMatchesNeverCrowdOutOrMixIn) {
  // Bob's chunks rank below all of Alice's thousands that hold "unit".
  std::string long_text = "Bob's log of the season, unit";
  for (int i = 0; i < 60; ++i) long_text += " and the weather held fair";
  const auto log = add("bob", "Navigation", {Chunk{1, 0, long_text + ".", ""}});
  const auto notes = add("bob", "Plumbing", {Chunk{1, 0, "Unit seven pump notes.", ""}});
  auto ids = [](const std::vector<Passage>& passages) {
    std::set<std::int64_t> out;
    for (const auto& p : passages) out.insert(p.document_id);
    return out;
  };
  // Bob's search must reach his two chunks even though Alice's 8000 "unit" chunks rank above them.
  EXPECT_EQ(ids(ask("bob", "unit")), (std::set<std::int64_t>{log, notes}));
  EXPECT_EQ(ids(ask("bob", "unit", "Navigation")), (std::set<std::int64_t>{log}));
  const auto season = ask("bob", "unit season");
  EXPECT_EQ(ids(season), (std::set<std::int64_t>{log, notes}));
  // Only the log says "season", so it ranks first for "unit season".
  EXPECT_EQ(season.at(0).document_id, log);
  EXPECT_TRUE(ask("carol", "unit").empty());
  // Bob's "Unit seven pump notes." matches all three words, but Alice's answer must hold only her
  // own fleet document.
  EXPECT_EQ(ids(ask("alice", "unit seven pump")), (std::set<std::int64_t>{fleet_}));
}

TEST_P(LargeLibraryTest, WordsAddedOrRemovedAreSeenByTheNextQuestion) {
  // A misspelt word finds the nearest indexed one, as the index is now.
  EXPECT_TRUE(ask("alice", "davitt").empty());
  const auto davit = add("alice", "Navigation", {Chunk{1, 0, "Grease the davit winch pawl.", ""}});
  auto passages = ask("alice", "davitt");
  ASSERT_EQ(passages.size(), 1u);
  EXPECT_EQ(passages[0].document_id, davit);
  ASSERT_TRUE(documents_.remove("alice", davit));
  // Once the davit document is removed, the misspelling finds nothing again, so the vocabulary
  // follows deletions too.
  EXPECT_TRUE(ask("alice", "davitt").empty());
}

// Each case runs once per store.
INSTANTIATE_TEST_SUITE_P(Stores, ChunkIndexTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);
INSTANTIATE_TEST_SUITE_P(Stores, LargeLibraryTest,
                         ::testing::Values(Dialect::sqlite, Dialect::postgres), dialect_name);

// The same library on SQLite and on PostgreSQL: the same passages, in the
// same order, with the same scores, for every kind of search (rare words
// ranked by BM25, common ones left out or gathering the newest, another
// user's rarer words, a misspelling, a tag), also after a document goes.
TEST(ChunkIndexStores, TheSameLibraryGivesTheSamePassagesFromEither) {
  // The first folder has no connection string and so uses SQLite; the second gets a new PostgreSQL
  // database.
  testing::IndexedFolder lite("keelory-same-lite-", KEELORY_EXTRACT_WORKER);
  testing::IndexedFolder pg("keelory-same-pg-", KEELORY_EXTRACT_WORKER, {},
                            new_database(Dialect::postgres));
  std::vector<std::pair<std::string, std::vector<Chunk>>> library;  // tag, chunks
  library.push_back(
      {"Engines",
       {{1, 0, "Introduction and warranty terms for the owner.", "Engine Manual"},
        {2, 1, "Bleed the fuel system after changing the fuel filter. Bleeding takes air out.",
         "Engine Manual\nFuel System"},
        {3, 2, "Replace the raw-water impeller every 200 hours or annually.\nCheck the belt.",
         "Engine Manual\nCooling System"},
        {3, 3,
         "The raw water pump draws sea water; its impeller wears. Raw water cools the "
         "exhaust. An impeller with cracked vanes must be replaced before it sheds them "
         "into the heat exchanger, where the pieces block the water flow.",
         "Engine Manual\nCooling System"},
        {4, 4, "Oil change: drain the engine oil warm, replace the oil filter, refill.",
         "Engine Manual\nMaintenance"}}});
  library.push_back({"Plumbing",
                     {{1, 0, "Bilge pump\nReplace the pump impeller when its vanes crack.", ""},
                      {1, 1, "Clean the bilge strainer monthly.", "Bilge"}}});
  std::vector<Chunk> fleet;
  const std::string templates[] = {"Replace the oil filter every 100 hours on unit ",
                                   "The bilge alarm sounds when water rises in unit ",
                                   "Check the filter housing and the alarm wiring of unit ",
                                   "Clean the strainer basket of unit "};
  // There are 4400 chunks on pages 1 to 2200, with the watermaker chunk alone on page 2201.
  for (int i = 0; i < 4400; ++i) {
    fleet.push_back(
        Chunk{i / 2 + 1, i, templates[i % 4] + std::to_string(i) + ".", "Fleet service manual"});
  }
  fleet.push_back(Chunk{2201, 4400, "Replace the watermaker membrane filter every five years.",
                        "Fleet service manual"});
  library.push_back({"Engines", fleet});
  library.push_back({"Navigation", {{1, 0, "Grease the davit winch pawl.", ""}}});
  std::vector<std::int64_t> ids;
  // The same uploads go to both folders in the same order. ids keeps the second folder's ids, and
  // ids[1] is used below for both, so both stores must number the documents alike.
  for (testing::IndexedFolder* data : {&lite, &pg}) {
    ids.clear();
    for (const auto& [tag, chunks] : library) {
      const auto id = data->upload("alice", "notes.txt", tag, "placeholder", "text/plain");
      data->index().replace_document("alice", id, chunks, TextStatus{"complete", "", 1, {}});
      ids.push_back(id);
    }
    const auto bob = data->upload("bob", "bob.txt", "Navigation", "placeholder", "text/plain");
    data->index().replace_document(
        "bob", bob,
        {{1, 0, "Bob's log of the season, unit seven, and the raw water impeller notes.", ""},
         {1, 1, "Unit seven pump notes.", "Log"}},
        TextStatus{"complete", "", 1, {}});
  }
  // Reads each store's term list and per-term document counts in term order, so they can be
  // compared directly.
  const auto vocabulary = [](testing::IndexedFolder& data) {
    auto db = data.folder().connect();
    auto select = db.prepare("SELECT term, doc FROM search_vocabulary ORDER BY term");
    std::vector<std::pair<std::string, std::int64_t>> terms;
    while (select.step()) terms.emplace_back(select.text(0), select.integer(1));
    return terms;
  };
  const auto same_answers = [&](const std::string& when) {
    EXPECT_EQ(vocabulary(lite), vocabulary(pg)) << when;
    const std::vector<RetrievalQuery> questions = {
        {"alice", "How often should the raw-water impeller be replaced?", std::nullopt, 5},
        {"alice", "bleeding fuel", std::nullopt, 5},
        {"alice", "impeller", std::nullopt, 8},
        {"alice", "impeller", "Plumbing", 5},
        {"alice", "oil change interval", std::nullopt, 5},
        {"alice", "filter alarm", std::nullopt, 5},
        {"alice", "How often should the watermaker membrane filter be replaced?", std::nullopt, 5},
        {"alice", "davitt", std::nullopt, 5},
        {"alice", "cooling belt", std::nullopt, 5},
        {"bob", "unit season", std::nullopt, 5},
        {"bob", "raw water impeller", std::nullopt, 5},
        {"carol", "impeller", std::nullopt, 5},
    };
    for (const auto& question : questions) {
      // SQLite's answer is the reference; PostgreSQL must match it passage by passage.
      const auto expected = lite.index().retrieve(question);
      const auto actual = pg.index().retrieve(question);
      const std::string what = when + ": " + question.user_sub + " asks \"" + question.text + "\"";
      ASSERT_EQ(actual.size(), expected.size()) << what;
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].chunk_id, expected[i].chunk_id) << what << " #" << i;
        EXPECT_EQ(actual[i].document_id, expected[i].document_id) << what << " #" << i;
        EXPECT_EQ(actual[i].text, expected[i].text) << what << " #" << i;
        EXPECT_EQ(actual[i].heading, expected[i].heading) << what << " #" << i;
        EXPECT_EQ(actual[i].system_tag, expected[i].system_tag) << what << " #" << i;
        // Scores may differ only by floating-point rounding.
        EXPECT_NEAR(actual[i].score, expected[i].score, 1e-9) << what << " #" << i;
      }
    }
  };
  same_answers("indexed");
  // ids[1] is Alice's Plumbing document; after it goes, the counts and rankings must still agree.
  ASSERT_TRUE(lite.documents().remove("alice", ids[1]));
  ASSERT_TRUE(pg.documents().remove("alice", ids[1]));
  same_answers("a document removed");
}

// The server reads a text's words as the full-text index does, with the
// punctuation, symbols and accents of real manuals: PostgreSQL's vocabulary
// and ranking count what FTS5 counts.
TEST(IndexStems, ReadsWordsAsTheFullTextIndexDoes) {
  const fs::path dir =
      fs::temp_directory_path() / ("keelory-index-words-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> texts = {
      "Replace the raw-water impeller every 200 hours (or annually).",
      "The owner\u2019s manual: \u201cCheck\u201d the belt \u2014 10\u201315 mm\u2026 \u2022 done",
      "Caf\u00e9, na\u00efve fa\u00e7ade, \u00c6r\u00f8, \u0141\u00f3d\u017a, \u0178",
      "Temperature 82 \u00b0C \u00b1 2; 5 \u00d7 10; \u00bd inch; 3\u00b2 \u00b5m; "
      "\u2122 \u00ae \u00a9 \u20ac \u00a3",
      "e\u0301 combining, nbsp\u00a0here, a boat \U0001F6A4 icon, \u2192 next",
      "Bob's log: pumps pumping pumped, ABC-123 UPPER",
  };

  {
    auto db = Database::open(dir / "words.db");
    // fts5vocab in instance mode lists each token of each row with its offset, giving exactly what
    // FTS5 read from the row.
    db.execute(
        "CREATE VIRTUAL TABLE words USING fts5(text,"
        " tokenize='porter unicode61 remove_diacritics 2');"
        "CREATE VIRTUAL TABLE words_read USING fts5vocab(words, instance);");
    for (size_t i = 0; i < texts.size(); ++i) {
      db.prepare("INSERT INTO words (rowid, text) VALUES (?1, ?2)")
          .bind(1, static_cast<std::int64_t>(i + 1))
          .bind(2, texts[i])
          .run();
    }
    for (size_t i = 0; i < texts.size(); ++i) {
      auto select = db.prepare("SELECT term FROM words_read WHERE doc = ?1 ORDER BY offset");
      select.bind(1, static_cast<std::int64_t>(i + 1));
      std::vector<std::string> read;
      while (select.step()) read.push_back(select.text(0));
      // index_stems must give the same tokens in the same order as FTS5, including for
      // punctuation, symbols, accents and emoji.
      EXPECT_EQ(index_stems(texts[i]), read) << texts[i];
    }
  }
  fs::remove_all(dir);
}

// PassageRanker gives FTS5's own bm25() (heading weighing half) from the
// passages' text and the index's counts: phrases of one word and of several,
// repeated, in the heading only, and passages of different lengths.
TEST(PassageRanker, GivesTheFullTextIndexsBm25) {
  const fs::path dir =
      fs::temp_directory_path() / ("keelory-index-bm25-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"Replace the raw-water impeller every 200 hours.", "Cooling system"},
      {"The raw water pump draws sea water; its impeller wears, and a worn impeller overheats "
       "the engine. Check the raw water strainer first.",
       "Cooling system\nRaw water"},
      {"Change the engine oil and the oil filter.", "Maintenance"},
      {"Impeller", ""},
      {"Bleed the fuel system.", "Fuel \u2013 raw water separator"},
  };
  const std::vector<std::string> phrases = {"impeller", "raw water", "water", "oil filter",
                                            "seawater"};
  {
    auto db = Database::open(dir / "rank.db");
    db.execute(
        "CREATE VIRTUAL TABLE ranked USING fts5(text, heading,"
        " tokenize='porter unicode61 remove_diacritics 2')");
    PhraseStatistics statistics;
    for (size_t i = 0; i < rows.size(); ++i) {
      db.prepare("INSERT INTO ranked (rowid, text, heading) VALUES (?1, ?2, ?3)")
          .bind(1, static_cast<std::int64_t>(i + 1))
          .bind(2, rows[i].first)
          .bind(3, rows[i].second)
          .run();
      // The token total counts text and heading together, as FTS5 counts tokens across all
      // columns.
      statistics.tokens += static_cast<std::int64_t>(index_stems(rows[i].first).size() +
                                                     index_stems(rows[i].second).size());
    }
    statistics.rows = static_cast<std::int64_t>(rows.size());
    // rows_with holds one count per phrase, in the order of phrases, as FTS5 counts the rows
    // matching that phrase.
    for (const auto& phrase : phrases) {
      auto count = db.prepare("SELECT count(*) FROM ranked WHERE ranked MATCH ?1");
      count.bind(1, fts_match_expression(std::vector<std::string>{phrase}));
      count.step();
      statistics.rows_with.push_back(count.integer(0));
    }
    const PassageRanker ranker(phrases, statistics, RankKind::bm25);
    auto select = db.prepare(
        "SELECT rowid, bm25(ranked, 1.0, 0.5) FROM ranked WHERE ranked MATCH ?1 ORDER BY rowid");
    select.bind(1, fts_match_expression(phrases));
    int matched = 0;
    while (select.step()) {
      const auto& [text, heading] = rows[static_cast<size_t>(select.integer(0) - 1)];
      const std::optional<double> rank = ranker.rank(text, heading);
      ASSERT_TRUE(rank) << text;
      EXPECT_NEAR(*rank, -select.real(1), 1e-12) << text;
      ++matched;
    }
    // All five rows match. Row 5 matches only through "raw water" in its heading.
    EXPECT_EQ(matched, 5);
    // A passage holding none of the phrases has no rank at all rather than a zero rank.
    EXPECT_FALSE(ranker.rank("Bleed the fuel system.", "Fuel"));
  }
  fs::remove_all(dir);
}

// A passage saying the question's words in one line covers more of it than
// one holding them in lines apart, which covers more than one holding one.
TEST(CoveredWeight, WordsInOneLineCountAboveWordsApart) {
  // Empty synonym tables and no library counts: the concepts are just the question's own words.
  const SynonymTable none;
  const auto concepts = analyse_question("filter alarm", Vocabulary{none, none, nullptr}).concepts;
  auto covered = [&](const char* text, double line_share) {
    Passage passage;
    passage.text = text;
    return covered_weight(concepts, passage, line_share);
  };
  const char* together = "Clean the strainer.\nThe filter alarm lights when it is blocked.";
  const char* apart = "Replace the filter yearly.\nThe bilge alarm sounds at high water.";
  const char* one = "Replace the filter yearly.\nClean the strainer.";
  for (const double share : {0.25, 0.5}) {
    EXPECT_GT(covered(together, share), covered(apart, share)) << share;
    EXPECT_GT(covered(apart, share), covered(one, share)) << share;
  }
  // When the words share one line, the share given to words on separate lines has nothing to
  // change.
  EXPECT_DOUBLE_EQ(covered(together, 0.25), covered(together, 0.5));
}

TEST(FuseRankings, RewardsPassagesFoundByEveryRetriever) {
  auto p = [](std::int64_t id) {
    Passage passage;
    passage.chunk_id = id;
    return passage;
  };
  // Chunk 3 scores 1/63 + 1/61 ≈ 0.0323, chunk 1 scores 1/61 ≈ 0.0164, and chunks 2 and 4 tie at
  // 1/62. The stable sort keeps chunk 2 ahead of chunk 4, and the limit of 3 drops chunk 4.
  auto fused = fuse_rankings({{p(1), p(2), p(3)}, {p(3), p(4)}}, 3);
  ASSERT_EQ(fused.size(), 3u);
  EXPECT_EQ(fused[0].chunk_id, 3);
  EXPECT_EQ(fused[1].chunk_id, 1);
}

}  // namespace
}  // namespace keelory::server::search
