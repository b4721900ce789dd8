/*
 * Turns a user's service logs into cited passages for questions that ask who did work or about
 * work done in the past. find first drops the question's concepts that only talk about logs
 * themselves. If nothing else remains, it returns the newest logs. Otherwise it scores every log
 * by how much of the remaining concepts its system, technician and details mention, and keeps the
 * best. passage_of writes each chosen log as one sentence plus its details, with the date spelled
 * out by long_date.
 */
#include "servicelogs/service_log_search.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>

#include "search/question.h"
#include "search/stemmer.h"

namespace keelory::server {
namespace {

// The cap on passages returned, both for the newest-logs answer and after ranking.
constexpr size_t kMostRecent = 3;

// Words that say the question is about the logs, not which work it is about.
bool is_log_word(const std::string& stem) {
  // Entries are stemmer output ("servic", "previou"), so they only match stems, never raw words.
  static const std::set<std::string> kStems = {
      "servic", "log",   "last", "previou", "done", "work",   "technician",
      "mechan", "engin", "did",  "who",     "date", "record", "visit",
      "came",   "look",  "boat", "check",   "time", "recent"};
  return kStems.count(stem) != 0;
}

// "2026-04-03" as "3 April 2026"; other text as it is.
std::string long_date(const std::string& iso) {
  static const std::array<const char*, 12> kMonths = {
      "January", "February", "March",     "April",   "May",      "June",
      "July",    "August",   "September", "October", "November", "December"};
  // Only the leading "YYYY-MM-DD" is read, so a date-time such as "2026-04-03T07:05:09Z" also
  // becomes "3 April 2026".
  if (iso.size() < 10 || iso[4] != '-' || iso[7] != '-') return iso;
  const int month = std::atoi(iso.substr(5, 2).c_str());
  const int day = std::atoi(iso.substr(8, 2).c_str());
  // atoi yields 0 for non-digits, so text like "2026-xx-03" fails this test and is returned
  // unchanged.
  if (month < 1 || month > 12 || day < 1) return iso;
  return std::to_string(day) + " " + kMonths[static_cast<size_t>(month - 1)] + " " +
         iso.substr(0, 4);
}

search::RecordPassage passage_of(const ServiceLogEntry& log, double relevance) {
  const std::string when = long_date(log.date);
  std::string first = log.system + " serviced";
  // long_date returns unknown text as it is, so `when` is empty only when the log has no date.
  if (!when.empty()) first += " on " + when;
  if (!log.technician.empty()) first += " by " + log.technician;
  first += ".";
  search::RecordPassage passage;
  passage.text = first;
  if (!log.details.empty()) passage.text += "\n" + log.details;
  passage.source_type = "service_log";
  passage.source_id = log.id;
  passage.source_name = "Service log";
  passage.label = "Service log: " + log.system + (when.empty() ? "" : ", " + when);
  passage.relevance = relevance;
  return passage;
}

}  // namespace

std::vector<search::RecordPassage> ServiceLogSearch::find(
    const std::string& user_sub, const search::AnalysedQuestion& analysed) const {
  // A question that asks neither who nor about the past gets no passages from the logs.
  if (!analysed.intent.who && !analysed.intent.past) return {};
  std::vector<const search::Concept*> subject;
  for (const auto& c : analysed.concepts) {
    const auto& stems = c.forms.front().stems;
    // Only the first form of each concept is checked, and only a single-stem log word is dropped;
    // a concept with several stems stays as subject.
    if (stems.size() == 1 && is_log_word(stems.front())) continue;
    subject.push_back(&c);
  }
  std::vector<search::RecordPassage> found;
  // Because the list is newest first, the first kMostRecent entries are the latest logs.
  const auto logs = store_.list(user_sub);  // newest first
  if (subject.empty()) {
    // "Who did the last service?": the latest logs.
    for (size_t i = 0; i < logs.size() && i < kMostRecent; ++i) {
      found.push_back(passage_of(logs[i], 0.5));
    }
    return found;
  }
  for (const auto& log : logs) {
    const std::vector<std::string> stems =
        search::stems_of(log.system + " " + log.technician + " " + log.details);
    double matched = 0;
    for (const search::Concept* c : subject) matched += search::mention_share(*c, stems);
    // This is the mean mention share over the subject concepts, kept at 0.5 or more: with two
    // concepts, one fully mentioned and one not, (1 + 0) / 2 = 0.5 qualifies.
    const double relevance = matched / static_cast<double>(subject.size());
    if (relevance >= 0.5) found.push_back(passage_of(log, relevance));
  }
  // The sort is stable, so logs of equal relevance keep their newest-first order before the cut to
  // kMostRecent.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.relevance > b.relevance; });
  if (found.size() > kMostRecent) found.resize(kMostRecent);
  return found;
}

}  // namespace keelory::server
