#include "maintenance/intervals/finder.h"

#include <algorithm>

#include "maintenance/intervals/characters.h"
#include "maintenance/intervals/task_reader.h"
#include "maintenance/intervals/verb_forms.h"
#include "maintenance/intervals/word_lists.h"

namespace keelory::server::maintenance::intervals {

// A name as the object of a verb: "Impeller" -> "impeller", "VHF radio"
// stays as it is.
std::string as_object(std::string name) {
  size_t first_space = name.find(' ');
  if (sentence_capitalised(std::string_view(name).substr(0, first_space))) {
    name[0] = to_lower(name[0]);
  }
  return name;
}

// A heading as the name of the thing its section is about: "3.2 Fuel
// Filters" -> "fuel filters". Headings that name a kind of text rather than
// a thing ("Maintenance schedule", "General") name nothing.
std::string heading_as_object(std::string_view heading) {
  static const WordSet kGeneric = {
      "maintenance", "schedule", "schedules",    "service",     "servicing",  "interval",
      "intervals",   "general",  "introduction", "overview",    "chapter",    "section",
      "care",        "routine",  "checks",       "procedures",  "procedure",  "notes",
      "table",       "contents", "periodic",     "recommended", "inspection", "inspections",
      "owner's",     "manual",   "appendix",     "summary",     "checklist",  "guide"};
  heading.remove_prefix(section_number_length(heading));
  std::string out;
  for (std::string_view part : split_on(heading, ' ')) {
    std::string word(part);
    if (kGeneric.contains(to_lower(word))) return "";
    if (sentence_capitalised(word)) {
      word[0] = to_lower(word[0]);
    }
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Everything a cell or label holds is an interval: "250 h", "12 months",
// "every 500 hours", "after first 50 h, then every 250 h".
std::optional<ServiceInterval> Finder::interval_only(std::string_view text) {
  const auto no_interval_word = [this](const std::string& key) {
    return vocabulary_.kind_of_word(key) == Kind::other && !contains(interval_cell_words(), key) &&
           key != "semi" && key != "bi" && key != "half";
  };
  // Most lines asked hold such a word: they are answered without tokens.
  if (any_word(text, no_interval_word)) return std::nullopt;
  if (!names_a_time(text)) return std::nullopt;
  return parse_interval(text);
}

// Findings of a table row: one cell names the item, others hold the
// interval ("Engine oil and filter | 250 h | 12 months").
std::vector<Found> Finder::row(const std::vector<std::string>& cells, const std::string& heading) {
  std::optional<ServiceInterval> interval;
  std::vector<std::string> names;
  for (const auto& cell : cells) {
    if (auto part = interval_only(cell)) {
      if (!interval) interval = ServiceInterval{};
      if (interval->hours == 0) interval->hours = part->hours;
      if (interval->days == 0) interval->days = part->days;
      if (interval->months == 0) interval->months = part->months;
    } else if (has_letters(cell)) {
      names.push_back(collapse_spaces(cell));
    }
  }
  if (!interval || names.empty()) return {};
  bool about_maintenance = false;
  for (size_t n = 0; n < names.size(); ++n) {
    SentenceReader s(names[n], vocabulary_);
    for (size_t i = 0; i < s.tokens().size(); ++i) {
      const Token& tok = s.tokens()[i];
      if (!tok.word) continue;
      // Notes in later cells may say anything; the item's own name may not.
      if (n == 0 && contains(non_interval_words(), tok.key)) return {};
      if (verb_form(s.tokens(), i) != nullptr || contains(components(), singular(tok.key))) {
        about_maintenance = true;
      }
    }
  }
  if (!about_maintenance) return {};
  auto with_interval = [&](std::vector<std::string> tasks) {
    std::vector<Found> found;
    for (auto& task : tasks) found.push_back(Found{std::move(task), *interval});
    return found;
  };

  // "Replace fuel filter | 500 h" names the work in one cell.
  if (auto tasks = imperative_tasks(names[0], ""); !tasks.empty()) {
    return with_interval(std::move(tasks));
  }
  // "Impeller | Replace | 250 h" names it across two.
  auto is_verb_cell = [&](const std::string& name) {
    SentenceReader s(name, vocabulary_);
    const VerbForm* verb = verb_form(s.tokens(), 0);
    return verb != nullptr && verb->form == Form::base && count_words(name) <= 3 &&
           imperative_tasks(name, "").empty();
  };
  auto verb_cell = std::find_if(names.begin(), names.end(), is_verb_cell);
  if (verb_cell != names.end()) {
    const std::string& thing =
        verb_cell == names.begin() ? (names.size() > 1 ? names[1] : "") : names[0];
    if (!thing.empty()) {
      return {Found{capitalise(to_lower(*verb_cell)) + " " + as_object(thing), *interval}};
    }
    return with_interval(imperative_tasks(*verb_cell, heading));
  }
  return {Found{capitalise(names[0]), *interval}};
}

// Tasks of a text that starts with its work: "Replace fuel filter",
// "Check and adjust belt tension".
std::vector<std::string> Finder::imperative_tasks(std::string_view text,
                                                  const std::string& heading) {
  SentenceReader s(text, vocabulary_);
  size_t first = 0;
  while (first < s.tokens().size() && !s.tokens()[first].word) ++first;
  const VerbForm* verb = verb_form(s.tokens(), first);
  if (verb == nullptr || (verb->form != Form::base && verb->form != Form::gerund)) return {};
  TaskReader reader(s, "", heading_as_object(heading));
  return reader.after(first, s.tokens().size());
}

// Findings of a sentence with its interval written in it.
std::vector<Found> Finder::sentence(std::string_view text, const std::string& heading) {
  SentenceReader s(text, vocabulary_);
  std::vector<Phrase> phrases = s.find_phrases();
  std::vector<Found> found;
  if (!phrases.empty()) {
    size_t n = s.tokens().size();
    TaskReader reader(s, label_of(s, phrases), heading_as_object(heading));
    if (reader.has_verb(0, n)) {
      bool leads = !reader.has_verb(0, phrases[0].first) && !has_content(s, 0, phrases[0].first);
      for (size_t p = 0; p < phrases.size(); ++p) {
        std::vector<std::string> tasks;
        if (phrases.size() == 1) {
          tasks = reader.before(0, phrases[0].first);
          if (tasks.empty()) tasks = reader.after(phrases[0].last + 1, n);
        } else if (leads) {
          size_t end = p + 1 < phrases.size() ? phrases[p + 1].first : n;
          tasks = reader.after(phrases[p].last + 1, end);
        } else {
          size_t begin = p == 0 ? 0 : phrases[p - 1].last + 1;
          tasks = reader.before(begin, phrases[p].first);
          if (tasks.empty() && p > 0) {
            if (auto same = reader.same_work_on(begin, phrases[p].first)) {
              tasks.push_back(*same);
            } else {
              for (const auto& f : found) {
                if (f.interval == phrases[p - 1].interval) tasks.push_back(f.task);
              }
            }
          }
        }
        for (auto& task : tasks) found.push_back(Found{std::move(task), phrases[p].interval});
      }
    }
  }
  if (found.empty()) return label(text, heading);
  return found;
}

// "Engine oil: 250 h / 12 months", "Anodes - every 6 months".
std::vector<Found> Finder::label(std::string_view text, const std::string& heading) {
  for (std::string_view mark : {": ", " - ", " \xE2\x80\x93 "}) {
    size_t at = text.find(mark);
    if (at == std::string_view::npos) continue;
    std::string_view left = trim(text.substr(0, at));
    std::string_view right = trim(text.substr(at + mark.size()));
    while (!right.empty() && (right.back() == '.' || right.back() == ';')) right.remove_suffix(1);
    if (left.empty() || right.empty() || count_words(left) > 8 || count_words(right) > 8) {
      continue;
    }
    auto found = row({std::string(left), std::string(right)}, heading);
    if (!found.empty()) return found;
  }
  return {};
}

bool Finder::names_a_time(std::string_view text) {
  return any_word(text, [this](const std::string& key) {
    const Kind kind = vocabulary_.kind_of_word(key);
    return kind == Kind::unit || kind == Kind::adverb;
  });
}

bool Finder::has_content(SentenceReader& s, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    const Token& tok = s.tokens()[i];
    if (tok.word && !contains(function_words(), tok.key) && !contains(auxiliaries(), tok.key) &&
        !contains(determiners(), tok.key) && tok.key != "and" && tok.key != "or") {
      return true;
    }
  }
  return false;
}

// "Impeller: replace every 250 hours": the thing named before the colon.
std::string Finder::label_of(SentenceReader& s, const std::vector<Phrase>& phrases) {
  const Tokens& t = s.tokens();
  for (size_t i = 0; i < phrases[0].first; ++i) {
    if (t[i].text != ":") continue;
    std::string out;
    for (size_t k = 0; k < i; ++k) {
      if (verb_form(t, k) != nullptr) return "";
      if (!out.empty() && t[k].space_before) out += ' ';
      out += t[k].text;
    }
    if (count_words(out) > 6) return "";
    return as_object(out);
  }
  return "";
}

}  // namespace keelory::server::maintenance::intervals
