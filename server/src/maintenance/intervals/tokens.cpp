#include "maintenance/intervals/tokens.h"

#include <algorithm>

#include "maintenance/intervals/characters.h"

namespace keelory::server::maintenance::intervals {

namespace {

// Cuts a sentence into tokens, telling `emit(begin, end, space_before,
// word)` of each in turn until it returns true (then true). tokenize() builds
// the tokens from it; for_each_word() looks at the words without building
// any.
template <class Emit>
class Cutter {
 public:
  Cutter(std::string_view s, Emit& emit) : s_(s), emit_(emit) {}

  bool run() {
    bool space = false;
    size_t i = 0;
    while (i < s_.size()) {
      char c = s_[i];
      if (is_space(c)) {
        space = true;
        ++i;
        continue;
      }
      if (is_alnum(c)) {
        size_t j = i + 1;
        while (j < s_.size()) {
          char d = s_[j];
          bool inner_mark = (d == '-' || d == '\'') && j + 1 < s_.size() && is_alnum(s_[j + 1]);
          bool inner_digit_mark = (d == ',' || d == '.') && is_digit(s_[j - 1]) &&
                                  j + 1 < s_.size() && is_digit(s_[j + 1]);
          if (!is_alnum(d) && !inner_mark && !inner_digit_mark) break;
          ++j;
        }
        if (word(i, j, space)) return true;
        i = j;
      } else {
        size_t len = std::min(utf8_length(c), s_.size() - i);
        if (emit_(i, i + len, space, false)) return true;
        i += len;
      }
      space = false;
    }
    return false;
  }

 private:
  // "250h" and "12mo" are an amount and a unit written together.
  bool word_piece(size_t begin, size_t end, bool space) {
    size_t k = begin;
    while (k < end && (is_digit(s_[k]) || s_[k] == ',' || s_[k] == '.')) ++k;
    if (k > begin && k < end &&
        std::all_of(s_.begin() + static_cast<std::ptrdiff_t>(k),
                    s_.begin() + static_cast<std::ptrdiff_t>(end), is_alpha)) {
      return emit_(begin, k, space, true) || emit_(k, end, false, true);
    }
    return emit_(begin, end, space, true);
  }

  // Hyphenated words stay whole ("raw-water") unless a part is a number
  // ("250-hour", "200-250", "6-monthly"), which is read apart.
  bool word(size_t begin, size_t end, bool space) {
    bool numeric_part = is_digit(s_[begin]);
    for (size_t i = begin; i + 1 < end; ++i) {
      if (s_[i] == '-' && is_digit(s_[i + 1])) numeric_part = true;
      if (s_[i] == '-' && i > begin && is_digit(s_[i - 1])) numeric_part = true;
    }
    if (!numeric_part) return emit_(begin, end, space, true);
    size_t piece = begin;
    for (size_t i = begin; i <= end; ++i) {
      if (i < end && s_[i] != '-') continue;
      if (i > piece && word_piece(piece, i, piece == begin && space)) return true;
      if (i < end && emit_(i, i + 1, false, false)) return true;
      piece = i + 1;
    }
    return false;
  }

  std::string_view s_;
  Emit& emit_;
};

}  // namespace

Tokens tokenize(std::string_view s) {
  Tokens out;
  // About one token in four bytes of prose: the vector grows once or twice.
  out.reserve(s.size() / 4 + 4);
  auto emit = [&](size_t begin, size_t end, bool space, bool word) {
    const std::string_view text = s.substr(begin, end - begin);
    out.push_back(Token{std::string(text), to_lower(text), begin, end, word, space});
    return false;
  };
  Cutter(s, emit).run();
  return out;
}

bool any_word(std::string_view s, const std::function<bool(const std::string& key)>& test) {
  std::string key;
  auto emit = [&](size_t begin, size_t end, bool, bool word) {
    if (!word) return false;
    key.assign(s.substr(begin, end - begin));
    lower_in_place(key);
    return test(key);
  };
  return Cutter(s, emit).run();
}

}  // namespace keelory::server::maintenance::intervals
