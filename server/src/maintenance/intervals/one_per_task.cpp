/*
 * Merges interval findings that name the same task into one. task_words reduces a task's text to a
 * kind of work and a sorted, deduplicated list of singular thing words, dropping numbers, joining
 * words and time words. one_per_task compares each finding, in order, with those kept so far and
 * folds it into the first match. The merged finding gets the text that has a verb, the interval
 * with more parts, a prose sentence over a table row, and a heading that names a thing.
 */
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "maintenance/interval_finder.h"
#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/finder.h"
#include "maintenance/intervals/verb_forms.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance {
namespace {

using namespace intervals;

// Verbs that name the same kind of work, by their base form.
std::string kind_of_work(const std::string& base) {
  // Bases not listed map to themselves, so "change" and "replace" both come out as "replace".
  static const std::unordered_map<std::string, std::string> kinds = {
      {"change", "replace"},    {"renew", "replace"},       {"install", "replace"},
      {"check", "inspect"},     {"examine", "inspect"},     {"survey", "inspect"},
      {"verify", "inspect"},    {"monitor", "inspect"},     {"grease", "lubricate"},
      {"lube", "lubricate"},    {"winterize", "winterise"}, {"retorque", "torque"},
      {"retighten", "tighten"}, {"reapply", "apply"},       {"recharge", "charge"}};
  const auto found = kinds.find(base);
  return found == kinds.end() ? base : found->second;
}

// Words that say when or how often, or only join: no part of what is worked on.
const WordSet& not_things() {
  static const WordSet words = {
      "and",     "or",     "of",    "in",        "on",     "annual",   "annually", "yearly",
      "monthly", "weekly", "daily", "seasonal",  "season", "hour",     "hours",    "h",
      "hr",      "hrs",    "month", "months",    "year",   "years",    "day",      "days",
      "week",    "weeks",  "first", "new",       "all",    "comes",    "required", "done",
      "carried", "out",    "as",    "necessary", "fitted", "supplied", "x"};
  return words;
}

std::string without_last_s(const std::string& word) { return std::string(singular(word)); }

// Intervals agree only when they share at least one set part and every part set in both is equal:
// {250 h, 12 months} and {250 h} agree, but {250 h} and {12 months} do not, since nothing is
// shared.
bool intervals_agree(const ServiceInterval& a, const ServiceInterval& b) {
  bool shared = false;
  for (auto [x, y] : {std::pair{a.hours, b.hours}, {a.days, b.days}, {a.months, b.months}}) {
    if (x != 0 && y != 0) {
      if (x != y) return false;
      shared = true;
    }
  }
  return shared;
}

int parts_of(const ServiceInterval& interval) {
  return (interval.hours != 0 ? 1 : 0) + (interval.days != 0 ? 1 : 0) +
         (interval.months != 0 ? 1 : 0);
}

// Both vectors must be sorted, as task_words leaves them, for std::includes to tell whether every
// word of few is in many.
bool all_among(const std::vector<std::string>& few, const std::vector<std::string>& many) {
  return std::includes(many.begin(), many.end(), few.begin(), few.end());
}

// Actions clash only when both are set, and empty things on either side never match. Apart from
// equal things, one side's words may be a subset of the other's only when a table row is involved:
// "oil filter" from a row matches "engine oil filter" from prose.
bool same_task(const IntervalFinding& a, const TaskWords& aw, const IntervalFinding& b,
               const TaskWords& bw) {
  if (!intervals_agree(a.interval, b.interval)) return false;
  if (!aw.action.empty() && !bw.action.empty() && aw.action != bw.action) return false;
  if (aw.things.empty() || bw.things.empty()) return false;
  if (aw.things == bw.things) return true;
  if (!a.table_row && !b.table_row) return false;
  return all_among(aw.things, bw.things) || all_among(bw.things, aw.things);
}

// A heading names a thing unless it only names a kind of section ("Service
// schedule") or is empty.
bool names_a_thing(const std::string& heading) {
  return !heading.empty() && !heading_as_object(heading).empty();
}

}  // namespace

TaskWords task_words(std::string_view text) {
  TaskWords out;
  std::string word;
  // Classifies the word gathered so far and clears it. Pure numbers and listed joining or time
  // words are dropped, and the first verb sets the action. Any other word becomes a singular
  // thing.
  auto take = [&] {
    if (word.empty()) return;
    const std::string key = to_lower(word);
    word.clear();
    if (std::all_of(key.begin(), key.end(), is_digit)) return;
    if (contains(determiners(), key) || contains(function_words(), key) ||
        contains(auxiliaries(), key) || contains(not_things(), key)) {
      return;
    }
    const auto verb = verb_forms().find(key);
    if (verb != verb_forms().end()) {
      // Only the first verb counts: "Check and replace" gives the action "inspect".
      if (out.action.empty()) out.action = kind_of_work(verb->second.base);
      return;
    }
    out.things.push_back(without_last_s(key));
    // head is the last thing word in text order, set before the list is sorted.
    out.head = out.things.back();
  };
  for (char c : text) {
    if (is_alnum(c)) {
      word += c;
    } else if (c == '\'' && !word.empty()) {
      continue;  // "owner's" is one word
    } else {
      take();
    }
  }
  take();
  // Sorting and deduplicating let equal thing lists compare with == and subsets be found with
  // std::includes.
  std::sort(out.things.begin(), out.things.end());
  out.things.erase(std::unique(out.things.begin(), out.things.end()), out.things.end());
  return out;
}

std::vector<IntervalFinding> one_per_task(std::vector<IntervalFinding> findings) {
  std::vector<IntervalFinding> kept;
  std::vector<TaskWords> kept_words;
  for (auto& finding : findings) {
    TaskWords words = task_words(finding.task);
    size_t match = kept.size();
    // The first kept finding that matches wins, so the order of findings decides which one absorbs
    // the rest.
    for (size_t k = 0; k < kept.size(); ++k) {
      if (same_task(kept[k], kept_words[k], finding, words)) {
        match = k;
        break;
      }
    }
    if (match == kept.size()) {
      kept.push_back(std::move(finding));
      kept_words.push_back(std::move(words));
      continue;
    }
    IntervalFinding& into = kept[match];
    TaskWords& into_words = kept_words[match];
    // A kept finding with no verb takes the text and action of one that has a verb.
    if (into_words.action.empty() && !words.action.empty()) {
      into.task = finding.task;
      into_words.action = words.action;
    }
    // An interval with more parts replaces one with fewer: {250 h, 12 months} replaces {250 h}. On
    // a tie the kept interval stays.
    if (parts_of(finding.interval) > parts_of(into.interval)) into.interval = finding.interval;
    // The table's heading when it names a thing, else the prose's section.
    const IntervalFinding& table = into.table_row ? into : finding;
    const IntervalFinding& prose = into.table_row ? finding : into;
    // The heading is chosen before the table_row flag below changes, since the choice depends on
    // which side is the table.
    std::string heading = names_a_thing(table.heading)   ? table.heading
                          : names_a_thing(prose.heading) ? prose.heading
                                                         : into.heading;
    // A prose sentence and its page replace a table row's, and the merged finding counts as prose
    // from then on.
    if (into.table_row && !finding.table_row) {
      into.sentence = finding.sentence;
      into.page = finding.page;
      into.table_row = false;
    }
    into.heading = std::move(heading);
  }
  return kept;
}

}  // namespace keelory::server::maintenance
