// The findings of one sentence, table row or label.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "maintenance/intervals/sentence_reader.h"
#include "maintenance/intervals/vocabulary.h"
#include "maintenance/service_interval.h"

namespace keelory::server::maintenance::intervals {

struct Found {
  std::string task;
  ServiceInterval interval;
};

// A name as the object of a verb: "Impeller" -> "impeller", "VHF radio"
// stays as it is.
std::string as_object(std::string name);

// A heading as the name of the thing its section is about: "3.2 Fuel
// Filters" -> "fuel filters". Headings that name a kind of text rather than
// a thing ("Maintenance schedule", "General") name nothing.
std::string heading_as_object(std::string_view heading);

class Finder {
 public:
  // Everything a cell or label holds is an interval: "250 h", "12 months",
  // "every 500 hours", "after first 50 h, then every 250 h".
  std::optional<ServiceInterval> interval_only(std::string_view text);

  // Findings of a table row: one cell names the item, others hold the
  // interval ("Engine oil and filter | 250 h | 12 months").
  std::vector<Found> row(const std::vector<std::string>& cells, const std::string& heading);

  // Tasks of a text that starts with its work: "Replace fuel filter",
  // "Check and adjust belt tension".
  std::vector<std::string> imperative_tasks(std::string_view text, const std::string& heading);

  // Findings of a sentence with its interval written in it.
  std::vector<Found> sentence(std::string_view text, const std::string& heading);

  // "Engine oil: 250 h / 12 months", "Anodes - every 6 months".
  std::vector<Found> label(std::string_view text, const std::string& heading);

  // Whether the text has a word of time ("hours", "h", "annually"): without
  // one it holds no interval, as a sentence, a row or a label, and none of
  // the readings above need be tried on it.
  bool names_a_time(std::string_view text);

  Vocabulary& vocabulary() { return vocabulary_; }

 private:
  static bool has_content(SentenceReader& s, size_t begin, size_t end);
  static std::string label_of(SentenceReader& s, const std::vector<Phrase>& phrases);

  Vocabulary vocabulary_;
};

}  // namespace keelory::server::maintenance::intervals
