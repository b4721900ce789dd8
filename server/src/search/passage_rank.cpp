#include "search/passage_rank.h"

#include <algorithm>
#include <cmath>

#include "search/stemmer.h"

namespace keelory::server::search {

int phrase_hits(const std::vector<std::string>& stems, const std::vector<std::string>& phrase) {
  if (phrase.empty() || stems.size() < phrase.size()) return 0;
  int hits = 0;
  for (size_t i = 0; i + phrase.size() <= stems.size(); ++i) {
    if (std::equal(phrase.begin(), phrase.end(), stems.begin() + static_cast<long>(i))) ++hits;
  }
  return hits;
}

PassageRanker::PassageRanker(const std::vector<std::string>& phrases,
                             const PhraseStatistics& statistics, RankKind kind)
    : kind_(kind) {
  const double rows = static_cast<double>(statistics.rows);
  average_tokens_ = statistics.rows > 0 ? static_cast<double>(statistics.tokens) / rows : 0;
  for (size_t i = 0; i < phrases.size(); ++i) {
    phrases_.push_back(stems_of(phrases[i]));
    const double n =
        i < statistics.rows_with.size() ? static_cast<double>(statistics.rows_with[i]) : 0;
    const double idf = std::log((rows - n + 0.5) / (n + 0.5));
    // As the two rankings of the SQLite index floor it (a word most chunks
    // hold still counts a little).
    idf_.push_back(kind == RankKind::bm25 ? (idf <= 0.0 ? 1e-6 : idf) : std::max(1e-6, idf));
  }
}

std::optional<double> PassageRanker::rank(std::string_view text, std::string_view heading) const {
  constexpr double k1 = 1.2;
  constexpr double b = 0.75;
  const std::vector<std::string> text_stems = stems_of(text);
  const std::vector<std::string> heading_stems = stems_of(heading);
  const double length = static_cast<double>(text_stems.size() + heading_stems.size());
  bool found = false;
  double score = 0;
  for (size_t p = 0; p < phrases_.size(); ++p) {
    const int in_text = phrase_hits(text_stems, phrases_[p]);
    const int in_heading = phrase_hits(heading_stems, phrases_[p]);
    if (in_text + in_heading == 0) continue;
    found = true;
    const double frequency = in_text * 1.0 + in_heading * 0.5;
    // In the order of operations of the SQLite functions, so that the
    // figures agree to the last bit and ties fall the same way.
    if (kind_ == RankKind::bm25) {
      const double num = frequency * (k1 + 1.0);
      const double denom = frequency + k1 * (1 - b + b * length / average_tokens_);
      score += idf_[p] * (num / denom);
    } else {
      score += idf_[p] * frequency * (k1 + 1) / (frequency + k1);
    }
  }
  if (!found) return std::nullopt;
  return score;
}

}  // namespace keelory::server::search
