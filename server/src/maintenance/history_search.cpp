/*
 * Answers questions about past maintenance from a user's completed records, and finds which record
 * last did a given task. HistorySearch::find first decides from cue words whether the question
 * looks backward. It then strips history words from the question's stemmed content words to get
 * its subject and scores each completed record by the share of subject stems found among the
 * record's own stems, keeping at most three passages. latest_work_for walks the same history,
 * widening each record's text with its invoice's extracted fields, and asks did_the_work() about
 * each record. add_invoice_numbers copies invoice numbers into records that are already JSON.
 */
#include "maintenance/history_search.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "maintenance/work_done.h"
#include "search/query_terms.h"
#include "search/stemmer.h"

namespace keelory::server::maintenance {
namespace {

constexpr size_t kMostRecent = 3;

bool has_any(const std::vector<std::string>& words, std::initializer_list<std::string_view> any) {
  // True when any word equals one of `any` exactly.
  return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
    return std::find(any.begin(), any.end(), word) != any.end();
  });
}

// Whether the question asks about work already done rather than what should be done.
bool asks_about_the_past(const std::vector<std::string>& words) {
  // A single cue word is enough. Otherwise "when" or "who" followed by an auxiliary, as in "when
  // was the impeller replaced", marks the past.
  if (has_any(words, {"last", "previous", "previously", "history", "recently", "recent", "ago",
                      "already", "did", "done"})) {
    return true;
  }
  // Written as i + 1 < size so that an empty word list does not underflow the unsigned bound.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if ((words[i] == "when" || words[i] == "who") &&
        (words[i + 1] == "was" || words[i + 1] == "were" || words[i + 1] == "had" ||
         words[i + 1] == "have" || words[i + 1] == "has")) {
      return true;
    }
  }
  return false;
}

// Words that say the question is about the history, not which work it is about.
bool is_history_word(const std::string& stemmed) {
  // These are stems as porter_stem() yields them, so "replaced" and "replacing" both arrive as
  // "replac". Some stems appear in two spellings, such as "previou" and "previous", so either form
  // matches.
  static const std::set<std::string> kWords = {
      "last",       "previou",  "previous", "history", "recent", "ago",  "already",
      "done",       "chang",    "replac",   "servic",  "fit",    "fitt", "renew",
      "maintenanc", "maintain", "work",     "time",    "date",   "boat", "vessel",
      "record",     "job",      "carri",    "out",     "perform"};
  return kWords.count(stemmed) != 0;
}

std::string money(double amount) {
  // Rounds to whole pence before splitting into pounds and pence. Example: 1234.5 becomes 123450
  // pence, giving "1,234" and 50, so "1,234.50" follows the prefix. Commas go in from the right
  // every three digits. A remainder below 10 is padded, so 5.07 gives "07".
  const long long pence = std::llround(amount * 100);
  std::string pounds = std::to_string(pence / 100);
  for (int i = static_cast<int>(pounds.size()) - 3; i > 0; i -= 3) {
    pounds.insert(static_cast<size_t>(i), ",");
  }
  const int rest = static_cast<int>(pence % 100);
  return "\xC2\xA3" + pounds + "." + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::set<std::string> stems_of(const MaintenanceRecord& record) {
  std::set<std::string> stems;
  // Task and summary are always stemmed; equipment and technician only when set. A set counts each
  // stem once.
  for (const std::string* text : {&record.task, &record.summary}) {
    for (const auto& word : search::words_of(*text)) stems.insert(search::porter_stem(word));
  }
  for (const auto* text : {&record.equipment, &record.technician}) {
    if (!*text) continue;
    for (const auto& word : search::words_of(**text)) stems.insert(search::porter_stem(word));
  }
  return stems;
}

search::RecordPassage passage_of(const MaintenanceRecord& record, double relevance) {
  std::string when;
  if (record.last_completed_date) {
    if (const auto date = date_part_of(*record.last_completed_date)) when = to_long_date(*date);
  }
  // The first line reads like "Impeller: done on <long date> by <technician> (<equipment>), cost
  // <money>."; each part is left out when absent, and a cost of zero or less is omitted.
  std::string first = record.task + ": done" + (when.empty() ? "" : " on " + when);
  if (record.technician) first += " by " + *record.technician;
  if (record.equipment) first += " (" + *record.equipment + ")";
  if (record.cost && *record.cost > 0) first += ", cost " + money(*record.cost);
  first += ".";
  search::RecordPassage passage;
  passage.text = first;
  if (!record.summary.empty() && record.summary != record.task)
    passage.text += "\n" + record.summary;
  passage.source_type = "maintenance";
  // With both an invoice filename and a document id, the passage points at the invoice document;
  // otherwise it points at the record itself.
  const bool has_invoice = record.invoice_filename && record.document_id;
  passage.source_id = has_invoice ? *record.document_id : record.id;
  passage.source_name = has_invoice ? *record.invoice_filename : "Maintenance record";
  passage.label = record.task + (when.empty() ? "" : ", " + when);
  passage.relevance = relevance;
  return passage;
}

}  // namespace

std::vector<search::RecordPassage> HistorySearch::find(
    const std::string& user_sub, const search::AnalysedQuestion& analysed) const {
  const std::string& question = analysed.text;
  // A question without a backward-looking cue gets no passages at all.
  if (!asks_about_the_past(search::words_of(question))) return {};
  std::vector<std::string> subject;
  for (const auto& word : search::content_words(question)) {
    const std::string stemmed = search::porter_stem(word);
    // Each stem enters the subject once, so a repeated word does not count twice in the relevance.
    if (!is_history_word(stemmed) &&
        std::find(subject.begin(), subject.end(), stemmed) == subject.end()) {
      subject.push_back(stemmed);
    }
  }

  std::vector<search::RecordPassage> found;
  const auto history = store_.list(user_sub, kCompleted);  // newest first
  if (subject.empty()) {
    // "What was done last?": the latest work.
    for (size_t i = 0; i < history.size() && i < kMostRecent; ++i) {
      // With no subject left, the three newest records are returned at a fixed relevance of 0.5.
      found.push_back(passage_of(history[i], 0.5));
    }
    return found;
  }
  for (const auto& record : history) {
    const auto stems = stems_of(record);
    const auto matched = std::count_if(subject.begin(), subject.end(),
                                       [&](const std::string& s) { return stems.count(s) != 0; });
    // The share of subject stems the record contains. Example: the subject {impel, pump} and a
    // record naming only the impeller gives 0.5, which is kept; with a subject of three stems, one
    // match (0.33) is dropped and two are needed.
    const double relevance = static_cast<double>(matched) / static_cast<double>(subject.size());
    if (matched > 0 && relevance >= 0.5) found.push_back(passage_of(record, relevance));
  }
  // Best match first; among equals the newest, as the history is ordered.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.relevance > b.relevance; });
  // Cut to the three best after sorting.
  if (found.size() > kMostRecent) found.resize(kMostRecent);
  return found;
}

std::optional<MaintenanceRecord> latest_work_for(const MaintenanceStore& store,
                                                 const std::string& user_sub,
                                                 const MaintenanceRecord& task) {
  const CalendarDate today = local_today();
  // Newest first: the first record that did the work is the latest.
  for (const auto& record : store.list(user_sub, kCompleted)) {
    // A record without a parsable completion date, or dated after today, is skipped.
    const auto done_on =
        record.last_completed_date ? date_part_of(*record.last_completed_date) : std::nullopt;
    if (!done_on || *done_on > today) continue;
    std::string done = record.task + ". " + record.summary;
    // Adds the invoice's service_description and each string in parts_used, so work named only on
    // the invoice still counts for the record.
    if (record.document_id && record.invoice_filename) {
      if (const auto fields = store.invoice_fields(user_sub, *record.document_id)) {
        if (const auto d = fields->find("service_description"); d != fields->end() &&
                                                                 d->is_string()) {
          done += ". " + d->get<std::string>();
        }
        if (const auto parts = fields->find("parts_used"); parts != fields->end() &&
                                                            parts->is_array()) {
          for (const auto& part : *parts) {
            if (part.is_string()) done += ". " + part.get<std::string>();
          }
        }
      }
    }
    if (did_the_work(task.task, task.equipment, done, record.equipment)) return record;
  }
  return std::nullopt;
}

void add_invoice_numbers(const MaintenanceStore& store, const std::string& user_sub,
                         nlohmann::json& records) {
  // A record is left unchanged when it lacks either field, when its document id is not a string
  // that parses as a number, or when no invoice fields are found for it. Only a string
  // invoice_number is copied.
  for (auto& record : records) {
    // The wire form names the invoice's document by its id as text.
    const auto invoice = record.find("invoice_filename");
    const auto document = record.find("document_id");
    if (invoice == record.end() || invoice->is_null() || document == record.end() ||
        !document->is_string()) {
      continue;
    }
    std::int64_t id = 0;
    const std::string& text = document->get_ref<const std::string&>();
    if (std::from_chars(text.data(), text.data() + text.size(), id).ec != std::errc{}) continue;
    const auto fields = store.invoice_fields(user_sub, id);
    if (!fields) continue;
    const auto number = fields->find("invoice_number");
    if (number != fields->end() && number->is_string()) record["invoice_number"] = *number;
  }
}

}  // namespace keelory::server::maintenance
