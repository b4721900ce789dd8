#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// The words of a text as SQLite's full-text index reads them: split as its
// unicode61 tokenizer splits (letters and digits make words; punctuation,
// symbols and spaces beyond ASCII part them too, as in "owner’s" or
// "10–15"), accents of Latin letters removed, lower case, each Porter-stemmed
// (indexed_stem). Letters of other scripts are kept as they are.
std::vector<std::string> index_stems(std::string_view text);

// How often the phrases of a search stand in the whole index.
struct PhraseStatistics {
  std::int64_t rows = 0;                // chunks in the index, every user's
  std::int64_t tokens = 0;              // their words, text and heading
  std::vector<std::int64_t> rows_with;  // per phrase: chunks holding it
};

enum class RankKind {
  bm25,   // Okapi BM25, k1 = 1.2 and b = 0.75
  plain,  // the same without the passage's length (b = 0)
};

// Ranks passages by the phrases of a search from their text alone, with the
// figures SQLite's full-text index gives (its bm25() with the heading
// weighing half, and our plain rank): a passage's words are read as that
// index reads them (index_stems), each phrase's instances counted in its text
// (1) and heading (0.5), and each phrase weighs by its rarity in the whole
// index. An index kept elsewhere thus orders passages exactly as SQLite's
// does for the same library.
class PassageRanker {
 public:
  // `phrases` as match_phrases gives them; `statistics.rows_with` in the
  // same order.
  PassageRanker(const std::vector<std::string>& phrases, const PhraseStatistics& statistics,
                RankKind kind);

  // Higher is better; nullopt when the passage holds none of the phrases
  // (the full-text index would not have found it).
  std::optional<double> rank(std::string_view text, std::string_view heading) const;

  // Each phrase as the index reads it.
  const std::vector<std::vector<std::string>>& phrase_stems() const { return phrases_; }

 private:
  std::vector<std::vector<std::string>> phrases_;
  std::vector<double> idf_;
  double average_tokens_ = 0;
  RankKind kind_;
};

// How many times `phrase` stands in `stems`, word after word.
int phrase_hits(const std::vector<std::string>& stems, const std::vector<std::string>& phrase);

}  // namespace keelory::server::search
