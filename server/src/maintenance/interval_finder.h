#pragma once

#include <string>
#include <vector>

#include "docs/extraction.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance {

// One maintenance interval found in a manual's text.
struct IntervalFinding {
  std::string task;      // short name of the work, e.g. "Replace raw-water pump impeller"
  std::string sentence;  // the manual's own sentence (or table row) it was read from
  ServiceInterval interval;
  std::string heading;  // the nearest section heading above it on the page; may be empty
  int page = 0;         // page number of the sentence
  bool table_row = false;  // read from a row of a table rather than from prose
};

// What a task's text says is done, for telling whether two texts name the
// same work: the kind of work ("replace" for replace, change, renew, fit;
// "inspect" for inspect, check, examine; "lubricate" for grease, lube; else
// the verb itself; empty when no verb is named) and the words of what it is
// done to, lower case and singular, without articles, joining words and
// interval words ("Change the engine oil and filter" -> "replace", {engine,
// filter, oil}; "Engine oil and filter" -> "", the same words; "Oil, filter
// and impeller changed" -> "replace", {filter, impeller, oil}).
struct TaskWords {
  std::string action;
  std::vector<std::string> things;  // sorted, each once
  std::string head;                 // the last of them as written: "filter" of "oil filter"
};
TaskWords task_words(std::string_view text);

// The findings of one manual with each task once. Two findings are the same
// task when their intervals agree (every part both state is equal, and they
// share one), their kinds of work agree (the same, or one names none, as a
// table row "Engine oil and filter | 250 h | 12 months" does), and they are
// about the same things (the same words; or, where one of them is a table
// row, the words of one all among the other's: "Raw-water impeller" and
// "Replace the raw-water pump impeller"). The one kept is the first, made
// richer by the others: the task named with its work, the interval with the
// most parts, the prose sentence (and its page) for context, and a heading
// that names a thing, the table's first, rather than one that names a kind
// of section or a column.
std::vector<IntervalFinding> one_per_task(std::vector<IntervalFinding> findings);

// Finds the service intervals a manual states, page by page: sentences such
// as "Replace the impeller every 250 hours", "Inspect anodes annually",
// "Change the oil every 50 hours or annually, whichever comes first", and rows
// of service-interval tables ("Engine oil and filter | 250 h | 12 months").
// Hours that are not an interval are not findings ("250 hours of fuel at
// cruising speed", "the warranty covers 500 hours"). One finding per distinct
// (task, interval) on a page, in reading order.
std::vector<IntervalFinding> find_service_intervals(const std::vector<docs::ExtractedPage>& pages);

}  // namespace keelory::server::maintenance
