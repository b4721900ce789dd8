// The interval phrases of one sentence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/intervals/tokens.h"
#include "maintenance/intervals/vocabulary.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance::intervals {

struct Phrase {
  size_t first = 0;  // token indices, inclusive
  size_t last = 0;
  bool recurring = false;  // written in a form that says it recurs
  ServiceInterval interval;
};

class SentenceReader {
 public:
  SentenceReader(std::string_view text, Vocabulary& vocabulary)
      : text_(text), t_(tokenize(text)), vocabulary_(vocabulary), in_phrase_(t_.size(), false) {}

  const Tokens& tokens() const { return t_; }

  Kind kind(size_t i) { return i < t_.size() ? vocabulary_.kind(t_[i]) : Kind::other; }
  const std::string& key(size_t i) const;

  std::optional<ServiceInterval> parse_span(size_t first, size_t last) const;

  // The interval phrases written in a recurring form: "every 250 hours",
  // "annually", "twice a year", "at 250-hour intervals", "intervals of 2
  // years", with amounts joined to them ("every 50 hours or 12 months").
  std::vector<Phrase> find_phrases();

  bool in_phrase(size_t i) const { return i < in_phrase_.size() && in_phrase_[i]; }

 private:
  std::optional<Phrase> item_at(size_t i);
  std::optional<Phrase> quantity_ending_at(size_t unit);
  std::optional<Phrase> validated(size_t first, size_t last, bool recurring);
  bool used_as_adverb(size_t i);

  bool only_links_between(size_t last, size_t first) const;

  void extend(Phrase& p);

  std::string_view text_;
  Tokens t_;
  Vocabulary& vocabulary_;
  std::vector<bool> in_phrase_;
};

}  // namespace keelory::server::maintenance::intervals
