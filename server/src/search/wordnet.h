#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keelory::server::search {

// A word related to a question's word in the English lexical database: one
// of its synonyms in the word's commonest senses, or a form derived from it
// ("overheat" -> "overheating", "store" -> "storage").
struct RelatedWord {
  std::vector<std::string> words;  // lower case; several for a phrase ("lay up")
  bool derived = false;            // a derived form rather than a synonym
};

// WordNet as Debian's wordnet-base installs it (index.* and data.* files),
// read directly rather than through its C library: that library keeps its
// open files and results in global state, and questions are answered on
// several threads at once. The index files are held in memory and searched
// by halves; synsets are read from the data files at their offsets with
// pread, which needs no lock. Thread-safe once open.
class WordNet {
 public:
  // Null when the folder does not hold the database.
  static std::unique_ptr<WordNet> open(const std::filesystem::path& folder);
  ~WordNet();
  WordNet(const WordNet&) = delete;
  WordNet& operator=(const WordNet&) = delete;

  // The synonyms and derived forms of a lower-case word (or of its base
  // form: "leaking" -> "leak"), from its first `senses` senses of each part
  // of speech, each once, without the word itself.
  std::vector<RelatedWord> related(std::string_view word, int senses = 1) const;

  // The irregular forms of the word's base ("leaving" -> "left", "ran" ->
  // "run", "running"): the same word, which stemming does not join.
  std::vector<std::string> irregular_forms(std::string_view word) const;

  // Whether the word (or its base form) is in the database at all: an
  // English word rather than a misspelling or a trade name.
  bool knows(std::string_view word) const;
  // Whether the word (or its base form) is a noun, or an adjective, in the
  // database.
  bool is_noun(std::string_view word) const;
  bool is_adjective(std::string_view word) const;

  // How often the word (or its base form) was seen in the database's
  // sample texts, all senses together: high for everyday words ("go",
  // "keep"), 0 for trade words and names ("thruster", "epirb").
  int usage(std::string_view word) const;

 private:
  struct PartOfSpeech;
  WordNet();
  bool is_part(std::string_view word, char pos) const;
  std::vector<std::unique_ptr<PartOfSpeech>> parts_;
  std::unordered_map<std::string, int> usage_;  // by lemma
};

// The database of this machine, loaded on first use and kept: the folder
// KEELORY_WORDNET_DIR names, else /usr/share/wordnet. Null when missing (the
// server then answers with its own tables alone).
const WordNet* system_wordnet();

}  // namespace keelory::server::search
