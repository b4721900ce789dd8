/*
 * Turns a question into what a full-text search looks for and how a passage is checked against it.
 * words_of splits text into lower-case runs of letters, digits and non-ASCII bytes, and
 * content_words drops stop words and repeats from them. match_phrases gathers every form of each
 * searched concept, optionally the asked words one by one, and adjacent content-word pairs.
 * fts_match_expression quotes those phrases and joins them with OR. mention_share and mentions
 * measure how fully a concept's forms appear among a passage's stems, and edit_distance is a
 * bounded Levenshtein distance that stops early once the limit is passed.
 */
#include "search/query_terms.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/text.h"
#include "search/stemmer.h"

namespace keelory::server::search {
namespace {

// Searched in order by is_stop_word, so entries match only exact lower-case words, as words_of
// produces them.
constexpr auto kStopWords = std::to_array<std::string_view>({
    "a",      "about", "after",  "again", "all",    "also",   "am",     "an",       "and",
    "any",    "are",   "as",     "at",    "be",     "been",   "before", "being",    "but",
    "by",     "can",   "could",  "did",   "do",     "does",   "doing",  "done",     "for",
    "from",   "get",   "got",    "had",   "has",    "have",   "having", "how",      "i",
    "if",     "in",    "into",   "is",    "it",     "its",    "just",   "know",     "me",
    "might",  "more",  "most",   "much",  "must",   "my",     "need",   "needs",    "of",
    "often",  "on",    "or",     "our",   "please", "should", "so",     "some",     "tell",
    "than",   "that",  "the",    "their", "them",   "then",   "there",  "these",    "they",
    "this",   "those", "to",     "too",   "up",     "us",     "very",   "was",      "we",
    "were",   "what",  "when",   "where", "which",  "while",  "who",    "why",      "will",
    "with",   "would", "you",    "your",  "yours",  "whats",  "many",   "time",     "times",
    "put",    "thing", "things", "way",   "ways",   "like",   "want",   "anything", "something",
    "s",      "t",     "d",      "ll",    "re",     "ve",     "m",      "ok",       "okay",
    "really", "usual", "normal", "keeps", "keep",
    // Pronouns, and the halves of a contraction typed without its
    // apostrophe ("cant", "won't" read as "won" and "t"): they say nothing
    // of the subject.
    "gets", "getting", "now", "never", "ever", "around", "still", "even", "here", "each",
    "only", "hardly", "barely", "quite", "rather", "almost", "enough", "myself", "yourself", "itself", "he", "she", "him", "her", "his", "im", "ive", "youre",
    "cant", "wont", "dont", "doesnt", "didnt", "isnt", "arent", "wasnt", "werent", "havent",
    "hasnt", "shouldnt", "couldnt", "wouldnt", "won", "don", "doesn", "didn", "isn", "aren",
    "wasn", "weren", "hasn", "shouldn", "couldn", "wouldn"});

// Any byte with the high bit set counts, so each byte of a multi-byte UTF-8 character stays inside
// a word; a curly apostrophe therefore does not split "owner’s" here.
bool is_word_byte(char c) { return is_alnum(c) || static_cast<unsigned char>(c) >= 0x80; }

// FTS5 reads a double-quoted string as one phrase whose words must stand in order.
std::string quoted(const std::string& term) { return "\"" + term + "\""; }

}  // namespace

std::span<const std::string_view> stop_words() { return kStopWords; }

bool is_stop_word(std::string_view word) {
  return std::find(kStopWords.begin(), kStopWords.end(), word) != kStopWords.end();
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !is_word_byte(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && is_word_byte(text[i])) ++i;
    // False only when trailing separators ran to the end of the text.
    if (i > start) words.push_back(to_lower(text.substr(start, i - start)));
  }
  return words;
}

bool has_word(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
    return std::find(any.begin(), any.end(), w) != any.end();
  });
}

std::vector<std::string> content_words(std::string_view question) {
  std::vector<std::string> out;
  for (std::string& word : words_of(question)) {
    if (is_stop_word(word)) continue;
    // Keeps the first occurrence, so the question's order survives.
    if (std::find(out.begin(), out.end(), word) == out.end()) out.push_back(std::move(word));
  }
  return out;
}

double mention_share(const Concept& concept_, const std::vector<std::string>& stems) {
  double best = 0;
  for (const auto& form : concept_.forms) {
    // A form without stems is skipped, which also avoids dividing by zero.
    if (form.stems.empty()) continue;
    double found = 0;
    for (const auto& stem : form.stems) {
      if (std::find(stems.begin(), stems.end(), stem) != stems.end()) ++found;
    }
    // Example: form "oil change" of weight 1 against stems holding only "oil" gives 1 × 1 / 2 =
    // 0.5.
    best = std::max(best, form.weight * found / static_cast<double>(form.stems.size()));
  }
  return best;
}

bool mentions(const Concept& concept_, const std::vector<std::string>& stems) {
  // Reaches 1 only when every stem of some form is present and that form weighs at least 1; a
  // synonym weighing 0.45 never qualifies on its own.
  return mention_share(concept_, stems) >= 1.0;
}

std::vector<std::string> match_phrases(const std::vector<Concept>& concepts,
                                       std::string_view question, bool words_apart) {
  std::vector<std::string> terms;
  auto add = [&terms](std::string term) {
    if (std::find(terms.begin(), terms.end(), term) == terms.end())
      terms.push_back(std::move(term));
  };
  std::vector<std::string> searched_words;
  for (const auto& c : concepts) {
    if (!c.searched) continue;
    // Uses forms.front(), so every concept passed here must have at least one form.
    searched_words.insert(searched_words.end(), c.forms.front().words.begin(),
                          c.forms.front().words.end());
    for (const auto& form : c.forms) {
      std::string phrase;
      // Joins a form's words with single spaces, e.g. {"oil", "change"} becomes "oil change".
      for (const auto& word : form.words) phrase += (phrase.empty() ? "" : " ") + word;
      add(phrase);
    }
    // The words of a phrase as asked also count apart ("oil change" and
    // "change the engine oil").
    if (!words_apart) continue;
    for (const auto& word : c.forms.front().words) {
      if (!is_stop_word(word)) add(word);
    }
  }
  // Without a searched concept, no adjacent pairs are added either.
  if (terms.empty()) return {};
  // Pairs of content words that stand next to each other in the question.
  const std::vector<std::string> all = words_of(question);
  auto searched = [&searched_words](const std::string& word) {
    return std::find(searched_words.begin(), searched_words.end(), word) != searched_words.end();
  };
  // Example: "raw-water impeller" gives the words "raw", "water" and "impeller", so the candidate
  // pairs are "raw water" and "water impeller".
  for (size_t i = 0; i + 1 < all.size(); ++i) {
    if (is_stop_word(all[i]) || is_stop_word(all[i + 1])) continue;
    // A pair is kept when at least one of its words belongs to the asked form of a searched
    // concept.
    if (!searched(all[i]) && !searched(all[i + 1])) continue;
    add(all[i] + " " + all[i + 1]);
  }
  return terms;
}

std::string fts_match_expression(const std::vector<std::string>& phrases) {
  std::string expression;
  for (const auto& phrase : phrases) {
    // Empty phrases give an empty expression.
    if (!expression.empty()) expression += " OR ";
    expression += quoted(phrase);
  }
  return expression;
}

std::string fts_match_expression(const std::vector<Concept>& concepts, std::string_view question,
                                 bool words_apart) {
  return fts_match_expression(match_phrases(concepts, question, words_apart));
}

int edit_distance(std::string_view a, std::string_view b, int limit) {
  const int diff = static_cast<int>(a.size()) - static_cast<int>(b.size());
  // Length difference is a lower bound on the distance, so a larger gap returns at once.
  if (diff > limit || -diff > limit) return limit + 1;
  std::vector<int> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves as the whole table; diagonal holds the previous row's value at j − 1 before
    // it is overwritten.
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    int best = row[0];
    for (size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
      best = std::min(best, row[j]);
    }
    // Later rows cannot fall below this row's minimum, so once every entry exceeds the limit the
    // result is certain.
    if (best > limit) return limit + 1;
  }
  // Example: "shoud" against "should" with limit 1 gives 1, one insertion.
  return std::min(row[b.size()], limit + 1);
}

}  // namespace keelory::server::search
