#include "maintenance/intervals/task_reader.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/verb_forms.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

// Tasks of the clause nearest the end of [begin, end) that has one, for
// an interval written after its task ("Replace the impeller every ...").
std::vector<std::string> TaskReader::before(size_t begin, size_t end) {
  auto clauses = split_clauses(begin, end);
  for (auto it = clauses.rbegin(); it != clauses.rend(); ++it) {
    auto tasks = tasks_in(it->first, end);
    if (!tasks.empty()) return tasks;
  }
  return {};
}

// Tasks of the first clause of [begin, end) that has one, for an interval
// written before its task ("Every 500 hours: replace the fuel filter").
std::vector<std::string> TaskReader::after(size_t begin, size_t end) {
  for (const auto& clause : split_clauses(begin, end)) {
    auto tasks = tasks_in(clause.first, end);
    if (!tasks.empty()) return tasks;
  }
  return {};
}

// "... and the belt every 500 hours": the work named before, done to
// another thing.
std::optional<std::string> TaskReader::same_work_on(size_t begin, size_t end) {
  if (last_verbs_.empty()) return std::nullopt;
  size_t i = begin;
  while (i < end && !t_[i].word) ++i;
  if (i >= end || t_[i].key != "and") return std::nullopt;
  std::string object = forward_object(i + 1, end).first;
  if (object.empty()) return std::nullopt;
  return capitalise(last_verbs_) + " " + object;
}

bool TaskReader::has_verb(size_t begin, size_t end) const {
  for (size_t i = begin; i < end; ++i) {
    if (!s_.in_phrase(i) && verb_form(t_, i) != nullptr) return true;
  }
  return false;
}

// Clauses of [begin, end): split at , ; : and at interval phrases. Each
// is [first, last).
std::vector<std::pair<size_t, size_t>> TaskReader::split_clauses(size_t begin, size_t end) const {
  std::vector<std::pair<size_t, size_t>> clauses;
  size_t start = begin;
  for (size_t i = begin; i <= end; ++i) {
    bool boundary =
        i == end || s_.in_phrase(i) ||
        (!t_[i].word && std::string_view(",;:").find(t_[i].text) != std::string_view::npos);
    if (!boundary) continue;
    if (i > start) clauses.emplace_back(start, i);
    start = i + 1;
  }
  return clauses;
}

// The tasks that start in the clause at `first`: its first verb and any
// verbs chained after it ("check the belts and replace the hoses").
// Clauses that only set a condition have none.
std::vector<std::string> TaskReader::tasks_in(size_t first, size_t end) {
  size_t i = first;
  while (i < end && (!t_[i].word || t_[i].key == "and" || t_[i].key == "or")) ++i;
  if (i < end && contains(subordinators(), t_[i].key)) return {};
  for (size_t v = i; v < end && !s_.in_phrase(v); ++v) {
    if (!t_[v].word) {
      if (std::string_view(",;:").find(t_[v].text) != std::string_view::npos) break;
      continue;
    }
    if (contains(subordinators(), t_[v].key)) break;
    const VerbForm* verb = verb_form(t_, v);
    if (verb == nullptr) continue;
    std::vector<Work> works = works_from(v, *verb, first, end);
    if (works.empty()) continue;
    std::vector<std::string> tasks;
    for (auto& work : works) {
      last_verbs_ = work.verbs;
      std::string task =
          work.bare ? capitalise(work.verbs) : make_task(work.verbs, std::move(work.object));
      // "Check monthly" with nothing to say what is checked is no task.
      if (!work.bare && task.find(' ') == std::string::npos) continue;
      tasks.push_back(std::move(task));
    }
    return tasks;
  }
  return {};
}

bool TaskReader::content_word(size_t i) const {
  if (i >= t_.size() || !t_[i].word || s_.in_phrase(i)) return false;
  const std::string& k = t_[i].key;
  return !contains(determiners(), k) && !contains(auxiliaries(), k) &&
         !contains(function_words(), k) && k != "and" && k != "or" && k != "of" && k != "in" &&
         k != "on";
}

std::vector<TaskReader::Work> TaskReader::works_from(size_t v, const VerbForm& verb,
                                                     size_t clause_begin, size_t end) {
  bool after_content = v > clause_begin && content_word(v - 1) && verb_form(t_, v - 1) == nullptr;
  // "our service centre", "the annual service": after an article the
  // word is a noun even where it could be a verb.
  size_t before = v;
  while (before > 0 && s_.in_phrase(before - 1)) --before;
  bool after_article = before > 0 && contains(determiners(), t_[before - 1].key);
  bool noun_use = verb.form == Form::noun || after_article ||
                  ((verb.form == Form::base || verb.form == Form::third) && after_content);
  bool passive_base = verb.form == Form::base && v > clause_begin &&
                      (t_[v - 1].key == "be" || t_[v - 1].key == "been");  // "be run"
  if (verb.form == Form::past || passive_base) {
    // "The coolant should be replaced", "have the rigging inspected"
    std::string object = backward_object(v, clause_begin, false);
    if (object.empty()) object = forward_object(v + 1, end).first;
    return {Work{verb.base, object}};
  }
  if (noun_use) {
    // "Oil change", "inspection of the seacocks"
    std::string object = backward_object(v, clause_begin, true);
    if (object.empty() && v + 1 < end && t_[v + 1].key == "of") {
      object = forward_object(v + 2, end).first;
    }
    // "Routine service every 100 hours is required" says what, not to what;
    // "the annual service includes ..." leaves it to the words after.
    if (object.empty() && after_article) return {};
    return {Work{verb.base, object, object.empty()}};
  }

  // Imperative: "Drain and replace the coolant", "Check/adjust the belt".
  std::string verbs = verb.base;
  size_t k = v + 1;
  if (verb.base == "top") {
    verbs += " " + t_[k].key;
    ++k;
  }
  while (k + 1 < end &&
         (t_[k].key == "and" || t_[k].key == "or" || t_[k].text == "/" || t_[k].text == ",")) {
    const VerbForm* next = verb_form(t_, k + 1);
    if (next == nullptr || next->form == Form::noun || next->form == Form::past) break;
    std::string joint = t_[k].text == "/" ? "/" : t_[k].text == "," ? ", " : " " + t_[k].key + " ";
    verbs += joint + next->base;
    k += 2;
  }
  auto [object, stop] = forward_object(k, end);
  if (object.empty() && k < end && t_[k].text == ":") {
    std::tie(object, stop) = forward_object(k + 1, end);  // "Daily checks: bilge, oil level"
  }
  if (object.empty() && k < end && t_[k].key == "for") {
    std::tie(object, stop) = forward_object(k + 1, end);  // "Check for leaks"
    if (!object.empty()) object = "for " + object;
  }
  std::vector<Work> works = {Work{verbs, object}};

  // Further work in the same clause: "..., and inspect the hoses".
  size_t j = stop;
  while (j < end && !s_.in_phrase(j) &&
         (t_[j].text == "," || t_[j].text == ";" || t_[j].key == "and" || t_[j].key == "then" ||
          t_[j].key == "also")) {
    ++j;
  }
  if (j > stop && j < end && !s_.in_phrase(j)) {
    const VerbForm* next = verb_form(t_, j);
    if (next != nullptr && (next->form == Form::base || next->form == Form::gerund)) {
      std::vector<Work> more = works_from(j, *next, j, end);
      // A verb with nothing of its own works on the same thing: "check the
      // belt tension and adjust" is to check and adjust the belt tension.
      if (!more.empty() && !object.empty() && more.front().object.empty()) {
        works.front().verbs += " and " + more.front().verbs;
        more.erase(more.begin());
      }
      for (auto& work : more) works.push_back(std::move(work));
    }
  }
  return works;
}

std::string TaskReader::make_task(const std::string& verbs, std::string object) const {
  if (object.empty()) object = label_;
  if (object.empty()) object = heading_;
  std::string task = capitalise(verbs);
  if (!object.empty()) task += " " + object;
  return task;
}

// Joins tokens [kept] as written, with the spaces they had between them.
std::string TaskReader::join(const std::vector<size_t>& kept) const {
  std::string out;
  for (size_t n = 0; n < kept.size(); ++n) {
    const Token& tok = t_[kept[n]];
    std::string text = tok.text;
    // The sentence's own capital is not part of the name of the thing.
    if (n == 0 && sentence_capitalised(text) && starts_sentence(kept[n])) {
      text[0] = to_lower(text[0]);
    }
    if (n > 0 && (tok.space_before || kept[n - 1] + 1 != kept[n])) out += ' ';
    out += text;
  }
  return out;
}

bool TaskReader::starts_sentence(size_t i) const {
  for (size_t k = i; k-- > 0;) {
    if (t_[k].word) return contains(determiners(), t_[k].key) && k == 0;
    if (t_[k].text == ":" || t_[k].text == "." || t_[k].text == ";") return true;
  }
  return true;
}

// The thing a verb works on, written after it: "the raw-water pump
// impeller", "oil, filter and impeller", "water in the batteries". Returns
// the words and where the phrase stopped.
std::pair<std::string, size_t> TaskReader::forward_object(size_t i, size_t end) {
  std::vector<size_t> kept;
  int words = 0;
  size_t k = i;
  for (; k < end && words < 8; ++k) {
    const Token& tok = t_[k];
    if (s_.in_phrase(k)) break;
    if (!tok.word) {
      bool joins_word = k + 1 < end && t_[k + 1].word && !t_[k + 1].space_before &&
                        (tok.text == "-" || tok.text == "/" || tok.text == "'" || tok.text == "&" ||
                         tok.text == "+" || tok.text == "\xE2\x80\x99");
      if (joins_word && !kept.empty()) {
        kept.push_back(k);
        continue;
      }
      bool list_comma = tok.text == "," && content_word(k + 1) && verb_form(t_, k + 1) == nullptr;
      if (list_comma && !kept.empty()) {
        kept.push_back(k);
        continue;
      }
      break;
    }
    if ((tok.key == "and" || tok.key == "or") && verb_form(t_, k + 1) != nullptr) break;
    if (contains(determiners(), tok.key)) continue;
    if (contains(function_words(), tok.key) || contains(auxiliaries(), tok.key)) break;
    if (verb_form(t_, k) != nullptr && !kept.empty()) break;
    kept.push_back(k);
    ++words;
  }
  trim_ends(kept);
  return {join(kept), k};
}

// The thing a participle or a noun of work is about, written before it:
// "the fuel filter (should be replaced)", "oil (change)".
std::string TaskReader::backward_object(size_t v, size_t begin, bool drop_manner) {
  size_t k = v;
  while (k > begin && t_[k - 1].word && contains(auxiliaries(), t_[k - 1].key)) --k;
  std::vector<size_t> kept;
  int words = 0;
  while (k > begin && words < 6) {
    size_t j = k - 1;
    const Token& tok = t_[j];
    if (s_.in_phrase(j)) break;
    if (!tok.word) {
      if ((tok.text == "-" || tok.text == "/" || tok.text == "'") && !t_[k].space_before &&
          j > begin && t_[j - 1].word) {
        kept.push_back(j);
        k = j;
        continue;
      }
      break;
    }
    if (contains(determiners(), tok.key)) {
      // "the anodes on the shaft": read on past the article of the inner part.
      bool inner = j >= begin + 2 &&
                   (t_[j - 1].key == "on" || t_[j - 1].key == "in" || t_[j - 1].key == "of") &&
                   content_word(j - 2);
      if (!inner) break;
      k = j;
      continue;
    }
    bool joining = tok.key == "and" || tok.key == "or" || tok.key == "of" || tok.key == "on" ||
                   tok.key == "in";
    if (!joining && !content_word(j)) break;
    const VerbForm* verb = verb_form(t_, j);
    if (verb != nullptr && verb->form != Form::noun) break;
    kept.push_back(j);
    if (!joining) ++words;
    k = j;
  }
  std::reverse(kept.begin(), kept.end());
  if (drop_manner) {
    while (!kept.empty() && contains(manner_adjectives(), t_[kept.front()].key)) {
      kept.erase(kept.begin());
    }
  }
  trim_ends(kept);
  return join(kept);
}

void TaskReader::trim_ends(std::vector<size_t>& kept) const {
  auto loose = [&](size_t i) {
    const std::string& k = t_[i].key;
    return !t_[i].word || k == "and" || k == "or" || k == "of" || k == "on" || k == "in";
  };
  while (!kept.empty() && loose(kept.back())) kept.pop_back();
  while (!kept.empty() && loose(kept.front())) kept.erase(kept.begin());
}

}  // namespace keelory::server::maintenance::intervals
