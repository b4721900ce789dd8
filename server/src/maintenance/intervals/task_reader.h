// The task a sentence asks for: its work and what the work is done to.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "maintenance/intervals/sentence_reader.h"
#include "maintenance/intervals/verb_forms.h"

namespace keelory::server::maintenance::intervals {

class TaskReader {
 public:
  TaskReader(SentenceReader& sentence, std::string label, std::string heading)
      : s_(sentence),
        t_(sentence.tokens()),
        label_(std::move(label)),
        heading_(std::move(heading)) {}

  // Tasks of the clause nearest the end of [begin, end) that has one, for
  // an interval written after its task ("Replace the impeller every ...").
  std::vector<std::string> before(size_t begin, size_t end);

  // Tasks of the first clause of [begin, end) that has one, for an interval
  // written before its task ("Every 500 hours: replace the fuel filter").
  std::vector<std::string> after(size_t begin, size_t end);

  // "... and the belt every 500 hours": the work named before, done to
  // another thing.
  std::optional<std::string> same_work_on(size_t begin, size_t end);

  bool has_verb(size_t begin, size_t end) const;

 private:
  std::vector<std::pair<size_t, size_t>> split_clauses(size_t begin, size_t end) const;

  // One piece of work: "drain and replace" + "coolant".
  struct Work {
    std::string verbs;
    std::string object;
    bool bare = false;  // stays without an object even when the text around has one
  };

  std::vector<std::string> tasks_in(size_t first, size_t end);

  bool content_word(size_t i) const;

  std::vector<Work> works_from(size_t v, const VerbForm& verb, size_t clause_begin, size_t end);

  std::string make_task(const std::string& verbs, std::string object) const;

  std::string join(const std::vector<size_t>& kept) const;

  bool starts_sentence(size_t i) const;

  std::pair<std::string, size_t> forward_object(size_t i, size_t end);
  std::string backward_object(size_t v, size_t begin, bool drop_manner);

  void trim_ends(std::vector<size_t>& kept) const;

  SentenceReader& s_;
  const Tokens& t_;
  std::string label_;
  std::string heading_;
  std::string last_verbs_;
};

}  // namespace keelory::server::maintenance::intervals
