#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace keelory::server::search {

// One way of saying something: its words as written (for the index's query)
// and their stems (for comparing with text).
// `weight` says how surely the form means what was asked: 1 for the
// question's own words and the marine table's equivalents, less for a
// symptom's fault or a general synonym; `source` names where it came from.
struct TermForm {
  std::vector<std::string> words;
  std::vector<std::string> stems;
  double weight = 1;
  std::string source = "question";
};

// Groups of words that mean the same thing aboard ("raw water" / "sea water",
// "anode" / "zinc"), read from text: one group a line, forms separated by
// commas, "#" starts a comment. Forms are compared by stem.
class SynonymTable {
 public:
  static SynonymTable parse(std::string_view text);

  // The group whose form is the longest one that the stems at `at` start
  // with; `length` is set to that form's number of words. Empty (and length
  // 0) when no form starts there.
  const std::vector<TermForm>& group_at(const std::vector<std::string>& stems, size_t at,
                                        size_t& length) const;

  size_t size() const { return groups_.size(); }

 private:
  std::vector<std::vector<TermForm>> groups_;
};

// The table kept with the server (synonyms.txt).
const SynonymTable& marine_synonyms();

// Owners' words for symptoms beside the parts and faults manuals name for
// them (symptoms.txt).
const SynonymTable& symptom_phrases();

}  // namespace keelory::server::search
