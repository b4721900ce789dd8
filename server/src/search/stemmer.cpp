#include "search/stemmer.h"

#include <libstemmer.h>

#include <memory>

#include "search/query_terms.h"

namespace keelory::server::search {
namespace {

struct StemmerFree {
  void operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }
};

// A Snowball stemmer keeps per-call state, so each thread has its own.
sb_stemmer* thread_stemmer() {
  thread_local std::unique_ptr<sb_stemmer, StemmerFree> stemmer(sb_stemmer_new("porter", "UTF_8"));
  return stemmer.get();
}

}  // namespace

std::string indexed_stem(std::string_view word) {
  sb_stemmer* stemmer = thread_stemmer();
  // FTS5's porter tokenizer leaves tokens of over 64 bytes and those of
  // fewer than 3 alone; so do we.
  if (stemmer == nullptr || word.size() < 3 || word.size() > 64) return std::string(word);
  const sb_symbol* out = sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(word.data()),
                                         static_cast<int>(word.size()));
  if (out == nullptr) return std::string(word);
  return std::string(reinterpret_cast<const char*>(out),
                     static_cast<size_t>(sb_stemmer_length(stemmer)));
}

std::string porter_stem(std::string_view word) {
  std::string stem = indexed_stem(word);
  // A noun in -ing whose stem is a word too common to mean anything
  // ("timing" of "time", "using" of "us") keeps its meaning unstemmed: the
  // timing belt is not about time.
  if (word.ends_with("ing") && !is_stop_word(word) && is_stop_word(stem)) return std::string(word);
  return stem;
}

std::vector<std::string> stems_of(std::string_view text) {
  std::vector<std::string> stems;
  for (const auto& word : words_of(text)) stems.push_back(porter_stem(word));
  return stems;
}

}  // namespace keelory::server::search
