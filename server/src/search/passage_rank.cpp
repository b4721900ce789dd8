#include "search/passage_rank.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "search/stemmer.h"

namespace keelory::server::search {

namespace {

// U+00C0 to U+017F: the ASCII letter each folds to without its accent, or
// '.' for a letter without one (kept, in lower case), or ' ' for a symbol.
constexpr std::string_view kLatinFolds =
    "aaaaaa.ceeeeiiii.nooooo .uuuuy.."   // U+00C0
    "aaaaaa.ceeeeiiii.nooooo .uuuuy.y"   // U+00E0
    "aaaaaaccccccccdd..eeeeeeeeeegggg"   // U+0100
    "gggghh..iiiiiiiii...jjkk.llllll."   // U+0120
    "...nnnnnn...oooooo..rrrrrrssssss"   // U+0140
    "sstttt..uuuuuuuuuuuuwwyyyzzzzzz.";  // U+0160

// The lower case of a letter kept with its own shape (U+00C0 to U+017F).
char32_t lower_latin(char32_t c) {
  if (c >= 0xC0 && c <= 0xDE) return c + 0x20;
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  return c;
}

// Whether a code point beyond ASCII parts words: spaces, punctuation and
// symbols of the blocks a manual uses (Latin-1, general punctuation,
// currency, letterlike symbols, arrows, mathematical and technical signs,
// shapes, CJK punctuation, variation selectors, the byte-order mark and
// pictographs).
bool parts_words(char32_t c) {
  if (c >= 0x80 && c <= 0xBF) {
    switch (c) {
      case 0xAA:
      case 0xB2:
      case 0xB3:
      case 0xB5:
      case 0xB9:
      case 0xBA:
      case 0xBC:
      case 0xBD:
      case 0xBE:
        return false;  // letters and numbers
      default:
        return true;
    }
  }
  if (c == 0xD7 || c == 0xF7) return true;
  if (c >= 0x2000 && c <= 0x206F) return true;
  if (c >= 0x20A0 && c <= 0x20CF) return true;
  if (c >= 0x2100 && c <= 0x214F) return c != 0x2113;  // ℓ is a letter
  if (c >= 0x2190 && c <= 0x245F) return true;
  if (c >= 0x2500 && c <= 0x2BFF) return true;
  if (c >= 0x3000 && c <= 0x303F) return true;
  if (c >= 0x1F000 && c <= 0x1FAFF) return true;  // pictographs
  return (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF;
}

// The next code point of `text` from `i` (advanced past it); a byte that
// starts no valid sequence stands for itself.
char32_t next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char first = byte(i);
  int length = first < 0x80           ? 1
               : (first >> 5) == 0x6  ? 2
               : (first >> 4) == 0xE  ? 3
               : (first >> 3) == 0x1E ? 4
                                      : 0;
  if (length <= 1 || i + static_cast<size_t>(length) > text.size()) {
    ++i;
    return first;
  }
  char32_t c = first & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + static_cast<size_t>(k)) & 0xC0) != 0x80) {
      ++i;
      return first;
    }
    c = (c << 6) | (byte(i + static_cast<size_t>(k)) & 0x3F);
  }
  i += static_cast<size_t>(length);
  return c;
}

}  // namespace

std::vector<std::string> index_stems(std::string_view text) {
  std::vector<std::string> stems;
  std::string word;
  const auto close = [&] {
    if (!word.empty()) stems.push_back(indexed_stem(word));
    word.clear();
  };
  for (size_t i = 0; i < text.size();) {
    const char32_t c = next_code_point(text, i);
    if (c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        word += static_cast<char>(c);
      } else if (c >= 'A' && c <= 'Z') {
        word += static_cast<char>(c - 'A' + 'a');
      } else {
        close();
      }
    } else if (c == 0xB5) {
      append_utf8(word, 0x3BC);  // the micro sign is Greek mu in lower case
    } else if (c >= 0x300 && c <= 0x36F) {
      // A combining accent: part of the word, and removed.
    } else if (c >= 0xC0 && c <= 0x17F) {
      const char fold = kLatinFolds[c - 0xC0];
      if (fold == ' ') {
        close();
      } else if (fold == '.') {
        append_utf8(word, lower_latin(c));
      } else {
        word += fold;
      }
    } else if (parts_words(c)) {
      close();
    } else {
      append_utf8(word, c);
    }
  }
  close();
  return stems;
}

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
    phrases_.push_back(index_stems(phrases[i]));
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
  const std::vector<std::string> text_stems = index_stems(text);
  const std::vector<std::string> heading_stems = index_stems(heading);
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
