/*
 * Reads synonym tables (one group a line, forms split by commas) into forms holding their words
 * and Porter stems, and finds the group of the longest form that starts at a given position in a
 * list of stems. The two tables are parsed once, on first use, from text built into the binary.
 */
#include "search/synonyms.h"

#include "core/text.h"
#include "search/query_terms.h"
#include "search/stemmer.h"

namespace keelory::server::search {
namespace {

// The table text is compiled in from an included data file, so no file is read at run time.
constexpr std::string_view kMarineSynonyms =
#include "synonyms_data.inc"
    ;

constexpr std::string_view kSymptomPhrases =
#include "symptoms_data.inc"
    ;

}  // namespace

SynonymTable SynonymTable::parse(std::string_view text) {
  SynonymTable table;
  size_t pos = 0;
  // Lines are cut at each newline; a last line with no newline ends at the text's end.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<TermForm> group;
    size_t start = 0;
    // The check uses `<=` so that the form after the last comma, or an empty line, is still read;
    // an empty form has no words and is dropped below.
    while (start <= line.size()) {
      size_t comma = line.find(',', start);
      if (comma == std::string_view::npos) comma = line.size();
      TermForm form;
      form.words = words_of(trim(line.substr(start, comma - start)));
      for (const auto& word : form.words) form.stems.push_back(porter_stem(word));
      if (!form.words.empty()) group.push_back(std::move(form));
      start = comma + 1;
    }
    // A group left with one form has nothing to trade that form for, so it is not kept.
    if (group.size() > 1) table.groups_.push_back(std::move(group));
  }
  return table;
}

const std::vector<TermForm>& SynonymTable::group_at(const std::vector<std::string>& stems,
                                                    size_t at, size_t& length) const {
  static const std::vector<TermForm> kNone;
  const std::vector<TermForm>* best = &kNone;
  length = 0;
  for (const auto& group : groups_) {
    for (const auto& form : group) {
      const size_t n = form.stems.size();
      // A form no longer than the best match so far is skipped, so the longest wins. For stems
      // "raw water pump" at 0, the form "raw water" (2) beats "raw" (1). On equal lengths the
      // first group found is kept.
      if (n <= length || at + n > stems.size()) continue;
      if (std::equal(form.stems.begin(), form.stems.end(), stems.begin() + static_cast<long>(at))) {
        best = &group;
        length = n;
      }
    }
  }
  return *best;
}

const SynonymTable& marine_synonyms() {
  // A function-local static is built once, on the first call, and C++ makes that initialisation
  // thread-safe.
  static const SynonymTable table = SynonymTable::parse(kMarineSynonyms);
  return table;
}

const SynonymTable& symptom_phrases() {
  static const SynonymTable table = SynonymTable::parse(kSymptomPhrases);
  return table;
}

}  // namespace keelory::server::search
