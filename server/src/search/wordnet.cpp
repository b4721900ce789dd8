/*
 * Reads the WordNet lexical database from its text files and answers questions about English
 * words: related synonyms and derived forms, how much a word is used, whether it is a noun or
 * adjective, and its irregular forms. open loads four parts of speech, each with its whole index
 * file, an open handle on its data file, its exception list and a fixed set of regular endings,
 * then sums usage counts from cntlist.rev. Every lookup first maps the word to the lemmas it may
 * be a form of (bases), finds their synset offsets by binary search over the sorted index lines,
 * and reads synsets from the data file by offset. system_wordnet opens one shared instance on
 * first call and yields null when the files can't be read.
 */
#include "search/wordnet.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/text.h"
#include "core/unique_fd.h"

namespace keelory::server::search {
namespace {

// A missing file gives an empty string; open fails on that for index files but treats it as no
// entries for the exception and count files.
std::string read_all(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Splits on runs of spaces only, so no field is ever empty and field numbers count from the first
// word.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A lemma as the database writes it ("lay_up", "big(a)") as lower-case words.
std::vector<std::string> lemma_words(std::string_view lemma) {
  if (const size_t paren = lemma.find('('); paren != std::string_view::npos) {
    lemma = lemma.substr(0, paren);
  }
  // "lay_up" becomes {"lay", "up"}; doubled or leading separators add no empty word.
  std::vector<std::string> words(1);
  for (char c : lemma) {
    if (c == '_' || c == '-') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += to_lower(c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// One line of a data file: the synset's words and its pointers to other synsets.
struct Synset {
  std::vector<std::string> lemmas;  // as written
  struct Pointer {
    char symbol = 0;
    long offset = 0;
    char pos = 0;
    int source = 0;  // word number in this synset, 0 for the whole synset
    // The word number in the target synset, 0 for the whole synset.
    int target = 0;
  };
  std::vector<Pointer> pointers;
};

}  // namespace

// Kept for the life of the WordNet; `lines` are views into `index`, so `index` must not change
// once they are built.
struct WordNet::PartOfSpeech {
  char pos = 0;
  std::string index;                    // the index file, held whole
  std::vector<std::string_view> lines;  // its entries, sorted by lemma
  UniqueFd data;                        // the data file, read by offset
  std::unordered_map<std::string, std::vector<std::string>> exceptions;  // irregular forms
  std::unordered_map<std::string, std::vector<std::string>> inflected;   // base -> irregular
  std::vector<std::pair<std::string, std::string>> suffixes;             // regular endings

  // The synset offsets of a lemma, commonest sense first; `tagged` is set to
  // the number of its senses seen in the database's sample texts (the rest
  // are rare).
  std::vector<long> offsets(std::string_view lemma, size_t* tagged = nullptr) const {
    // The comparison uses only the lemma before the first space, which relies on the index lines
    // being sorted by lemma.
    auto it = std::lower_bound(lines.begin(), lines.end(), lemma,
                               [](std::string_view line, std::string_view key) {
                                 return line.substr(0, line.find(' ')) < key;
                               });
    if (it == lines.end() || it->substr(0, it->find(' ')) != lemma) return {};
    const auto fields = fields_of(*it);
    // lemma pos synset_cnt p_cnt [ptr_symbol...] sense_cnt tagsense_cnt offset...
    if (fields.size() < 4) return {};
    // p_cnt says how many pointer symbols to skip: with p_cnt 2, fields 4 and 5 are symbols, 6 is
    // sense_cnt, 7 tagsense_cnt, and offsets start at 8.
    const size_t pointers = static_cast<size_t>(std::atoi(std::string(fields[3]).c_str()));
    if (tagged != nullptr && 4 + pointers + 1 < fields.size()) {
      *tagged = std::strtoul(std::string(fields[4 + pointers + 1]).c_str(), nullptr, 10);
    }
    std::vector<long> out;
    for (size_t i = 4 + pointers + 2; i < fields.size(); ++i) {
      out.push_back(std::atol(std::string(fields[i]).c_str()));
    }
    return out;
  }

  // The lemmas of the database a word may be a form of: itself, its
  // irregular base, its base by the regular endings.
  std::vector<std::string> bases(const std::string& word) const {
    std::vector<std::string> out;
    auto add = [&](const std::string& base) {
      // Only bases the index knows are kept, and each once.
      if (std::find(out.begin(), out.end(), base) == out.end() && !offsets(base).empty()) {
        out.push_back(base);
      }
    };
    add(word);
    if (auto it = exceptions.find(word); it != exceptions.end()) {
      for (const auto& base : it->second) add(base);
    }
    for (const auto& [ending, replacement] : suffixes) {
      // The ending must leave at least two letters; "leaking" with ("ing", "") gives "leak", and
      // with ("ing", "e") gives "leake", which is kept only if the index has it.
      if (word.size() > ending.size() + 1 && word.ends_with(ending)) {
        add(word.substr(0, word.size() - ending.size()) + replacement);
      }
    }
    return out;
  }

  Synset synset(long offset) const {
    Synset synset;
    // At most 4096 bytes are read from the offset; only the first line is used, cut before the
    // gloss after " | ".
    std::string buffer(4096, '\0');
    const ssize_t n = ::pread(data.get(), buffer.data(), buffer.size(), offset);
    if (n <= 0) return synset;
    buffer.resize(static_cast<size_t>(n));
    std::string_view line(buffer);
    line = line.substr(0, line.find('\n'));
    line = line.substr(0, line.find(" | "));
    const auto fields = fields_of(line);
    // offset lex_filenum ss_type w_cnt (word lex_id)... p_cnt (ptr offset pos st)...
    if (fields.size() < 4) return synset;
    // The word count is hexadecimal in data files, while the pointer count is decimal.
    const size_t words = std::strtoul(std::string(fields[3]).c_str(), nullptr, 16);
    size_t i = 4;
    for (size_t w = 0; w < words && i < fields.size(); ++w, i += 2) {
      synset.lemmas.emplace_back(fields[i]);
    }
    if (i >= fields.size()) return synset;
    const size_t pointers = std::strtoul(std::string(fields[i]).c_str(), nullptr, 10);
    ++i;
    for (size_t p = 0; p < pointers && i + 3 < fields.size(); ++p, i += 4) {
      Synset::Pointer pointer;
      pointer.symbol = fields[i].size() == 1 ? fields[i][0] : 0;
      pointer.offset = std::atol(std::string(fields[i + 1]).c_str());
      // Satellite adjectives ('s') share the adjective files, so they are looked up in the 'a'
      // part.
      pointer.pos = fields[i + 2][0] == 's' ? 'a' : fields[i + 2][0];
      // Four hex digits, source in the high byte: "0102" gives source word 1 and target word 2,
      // "0000" relates whole synsets.
      const unsigned long st = std::strtoul(std::string(fields[i + 3]).c_str(), nullptr, 16);
      pointer.source = static_cast<int>(st >> 8);
      pointer.target = static_cast<int>(st & 0xff);
      synset.pointers.push_back(pointer);
    }
    return synset;
  }
};

WordNet::WordNet() = default;
WordNet::~WordNet() = default;

std::unique_ptr<WordNet> WordNet::open(const std::filesystem::path& folder) {
  struct Kind {
    char pos;
    const char* name;
    std::vector<std::pair<std::string, std::string>> suffixes;
  };
  // Several endings can fit one word; bases keeps every result the index knows.
  const std::array<Kind, 4> kinds = {
      Kind{'n',
           "noun",
           {{"s", ""},
            {"ses", "s"},
            {"xes", "x"},
            {"zes", "z"},
            {"ches", "ch"},
            {"shes", "sh"},
            {"men", "man"},
            {"ies", "y"}}},
      Kind{'v',
           "verb",
           {{"s", ""},
            {"ies", "y"},
            {"es", "e"},
            {"es", ""},
            {"ed", "e"},
            {"ed", ""},
            {"ing", "e"},
            {"ing", ""}}},
      Kind{'a', "adj", {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}}}, Kind{'r', "adv", {}}};
  std::unique_ptr<WordNet> wordnet(new WordNet());
  for (const Kind& kind : kinds) {
    auto part = std::make_unique<PartOfSpeech>();
    part->pos = kind.pos;
    part->suffixes = kind.suffixes;
    part->index = read_all(folder / (std::string("index.") + kind.name));
    part->data.reset(
        ::open((folder / (std::string("data.") + kind.name)).c_str(), O_RDONLY | O_CLOEXEC));
    // Any part missing its index or data file fails the whole open; exception files may be absent.
    if (part->index.empty() || !part->data) return nullptr;
    std::string_view index(part->index);
    for (size_t start = 0; start < index.size();) {
      size_t end = index.find('\n', start);
      if (end == std::string_view::npos) end = index.size();
      // The licence at the top of each file is indented.
      if (end > start && index[start] != ' ')
        part->lines.push_back(index.substr(start, end - start));
      start = end + 1;
    }
    std::istringstream exceptions(read_all(folder / (std::string(kind.name) + ".exc")));
    for (std::string line; std::getline(exceptions, line);) {
      const auto fields = fields_of(line);
      for (size_t i = 1; i < fields.size(); ++i) {
        // exceptions maps an irregular form to its bases, inflected maps each base back to its
        // irregular forms.
        part->exceptions[std::string(fields[0])].emplace_back(fields[i]);
        part->inflected[std::string(fields[i])].emplace_back(fields[0]);
      }
    }
    wordnet->parts_.push_back(std::move(part));
  }
  // "go%2:38:00:: 1 598": a sense's key (its lemma before the '%'), its
  // number and how often it was seen.
  std::istringstream counts(read_all(folder / "cntlist.rev"));
  for (std::string line; std::getline(counts, line);) {
    const auto fields = fields_of(line);
    const size_t percent = fields.empty() ? std::string_view::npos : fields[0].find('%');
    if (fields.size() < 3 || percent == std::string_view::npos) continue;
    // Counts add up over every sense and part of speech of the lemma.
    wordnet->usage_[std::string(fields[0].substr(0, percent))] +=
        std::atoi(std::string(fields[2]).c_str());
  }
  return wordnet;
}

std::vector<RelatedWord> WordNet::related(std::string_view word_view, int senses) const {
  const std::string word(word_view);
  std::vector<RelatedWord> out;
  auto add = [&](std::string_view lemma, bool derived) {
    RelatedWord related{lemma_words(lemma), derived};
    // Phrases of more than three words, and the word itself, are left out.
    if (related.words.empty() || related.words.size() > 3) return;
    if (related.words.size() == 1 && related.words[0] == word) return;
    // Names ("Navy") and letters with figures ("h2o") are not ways of saying it.
    for (char c : lemma) {
      if (std::isupper(static_cast<unsigned char>(c)) != 0 ||
          std::isdigit(static_cast<unsigned char>(c)) != 0) {
        return;
      }
    }
    for (const auto& r : out) {
      if (r.words == related.words) return;
    }
    out.push_back(std::move(related));
  };
  // Senses never seen in use ("racket" as a verb) would bring words from far
  // off; a word with no sense seen in use keeps its first one.
  bool any_tagged = false;
  // First pass only: whether any base in any part has a sense seen in use.
  for (const auto& part : parts_) {
    for (const std::string& base : part->bases(word)) {
      size_t tagged = 0;
      part->offsets(base, &tagged);
      any_tagged = any_tagged || tagged > 0;
    }
  }
  for (const auto& part : parts_) {
    for (const std::string& base : part->bases(word)) {
      size_t tagged = 0;
      const std::vector<long> offsets = part->offsets(base, &tagged);
      // With senses 3 and a base tagged in 1 sense, one sense is read; a base with no tagged sense
      // reads none when another base has one, and if none is tagged anywhere each base reads its
      // first.
      const size_t used = std::min(static_cast<size_t>(senses), any_tagged ? tagged : 1);
      for (size_t s = 0; s < offsets.size() && s < used; ++s) {
        const Synset synset = part->synset(offsets[s]);
        int number = 0;  // the base's place among the synset's words, from 1
        for (size_t i = 0; i < synset.lemmas.size(); ++i) {
          // Compared as lower-case words; with no match the number stays 0 and only pointers from
          // the whole synset are followed.
          if (lemma_words(synset.lemmas[i]) == lemma_words(base)) number = static_cast<int>(i) + 1;
        }
        for (const auto& lemma : synset.lemmas) add(lemma, false);
        // A base other than the asked word ("leak" for "leaking") counts as a derived form.
        if (base != word) add(base, true);
        for (const auto& pointer : synset.pointers) {
          // Only '+' pointers, derived forms, whose source is the whole synset or this base's own
          // word.
          if (pointer.symbol != '+' || (pointer.source != 0 && pointer.source != number)) continue;
          for (const auto& other : parts_) {
            // The target offset belongs to the data file of the pointer's part of speech.
            if (other->pos != pointer.pos) continue;
            const Synset target = other->synset(pointer.offset);
            for (size_t i = 0; i < target.lemmas.size(); ++i) {
              // Target 0 takes every word of the target synset.
              if (pointer.target == 0 || pointer.target == static_cast<int>(i) + 1) {
                add(target.lemmas[i], true);
              }
            }
          }
        }
      }
    }
  }
  return out;
}

const WordNet* system_wordnet() {
  // Opened once on the first call, with the environment folder when set and not empty; a failed
  // open stays null for the life of the process.
  static const std::unique_ptr<WordNet> wordnet = [] {
    const char* folder = std::getenv("KEELORY_WORDNET_DIR");
    return WordNet::open(folder != nullptr && *folder != '\0' ? folder : "/usr/share/wordnet");
  }();
  return wordnet.get();
}

bool WordNet::knows(std::string_view word_view) const {
  const std::string word(word_view);
  return std::any_of(parts_.begin(), parts_.end(),
                     [&](const auto& part) { return !part->bases(word).empty(); });
}

bool WordNet::is_part(std::string_view word_view, char pos) const {
  const std::string word(word_view);
  return std::any_of(parts_.begin(), parts_.end(), [&](const auto& part) {
    return part->pos == pos && !part->bases(word).empty();
  });
}

// Through bases, so "hatches" counts by the "ches" ending.
bool WordNet::is_noun(std::string_view word) const { return is_part(word, 'n'); }

bool WordNet::is_adjective(std::string_view word) const { return is_part(word, 'a'); }

int WordNet::usage(std::string_view word_view) const {
  const std::string word(word_view);
  int most = 0;
  for (const auto& part : parts_) {
    for (const std::string& base : part->bases(word)) {
      // The largest count among all bases in all parts, 0 when none is counted.
      if (auto it = usage_.find(base); it != usage_.end()) most = std::max(most, it->second);
    }
  }
  return most;
}

std::vector<std::string> WordNet::irregular_forms(std::string_view word_view) const {
  const std::string word(word_view);
  std::vector<std::string> out;
  auto add = [&](const std::string& form) {
    // Phrases written with '_' and the word itself are left out.
    if (form != word && form.find('_') == std::string::npos &&
        std::find(out.begin(), out.end(), form) == out.end()) {
      out.push_back(form);
    }
  };
  for (const auto& part : parts_) {
    for (const std::string& base : part->bases(word)) {
      add(base);
      if (auto it = part->inflected.find(base); it != part->inflected.end()) {
        for (const auto& form : it->second) add(form);
      }
    }
  }
  // Only when the word or its base is irregular: regular forms share a stem.
  bool irregular = false;
  for (const auto& part : parts_) {
    // Irregular when the word is an exception in any part, or a found form has irregular forms
    // recorded in any part.
    irregular = irregular || part->exceptions.count(word) != 0 ||
                std::any_of(out.begin(), out.end(),
                            [&](const std::string& f) { return part->inflected.count(f) != 0; });
  }
  // Regular forms reduce to the same stem as the word, so listing them would add nothing.
  if (!irregular) out.clear();
  return out;
}

}  // namespace keelory::server::search
