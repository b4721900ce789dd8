#include "chat/answer_composer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>

#include "core/text.h"
#include "docs/table_cells.h"
#include "search/query_terms.h"
#include "search/text_units.h"

namespace keelory::server::chat {
namespace {

enum Section { overview, causes, checks, steps, safety, next_steps, escalate, kSectionCount };

constexpr size_t kMaxOverview = 2;
constexpr size_t kMaxPerSection = 4;
constexpr size_t kMaxSteps = 8;
// How close to the best sentence's relevance a second answering sentence,
// and a supporting one, must come.
constexpr double kSecondAnswerShare = 0.85;
constexpr double kSupportShare = 0.8;
// How many units from an answering sentence a warning may stand.
constexpr int kWarningReach = 3;

bool contains_phrase(const std::string& lower_text, std::initializer_list<std::string_view> cues) {
  for (auto cue : cues) {
    if (lower_text.find(cue) != std::string::npos) return true;
  }
  return false;
}

// A numbered step or bullet, as the document wrote it.
bool is_list_item(std::string_view text) {
  if (text.starts_with("- ") || text.starts_with("* ") || text.starts_with("\xE2\x80\xA2")) {
    return true;
  }
  size_t i = 0;
  while (i < text.size() && i < 3 && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
  return i > 0 && i + 1 < text.size() && (text[i] == '.' || text[i] == ')') && text[i + 1] == ' ';
}

std::string without_list_marker(std::string_view text) {
  if (text.starts_with("\xE2\x80\xA2"))
    text.remove_prefix(3);
  else if (text.starts_with("- ") || text.starts_with("* "))
    text.remove_prefix(2);
  else if (is_list_item(text))
    text.remove_prefix(text.find(' ') + 1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

// A warning is labelled as one ("WARNING:", "Caution") or names a harm; "fail
// without warning" is not one.
bool is_warning(const std::string& text) {
  const auto words = search::words_of(text);
  if (words.empty()) return false;
  return search::has_word({words.front()}, {"warning", "caution", "danger", "important"}) ||
         search::has_word(words,
                          {"hazard", "hazardous", "injury", "fatal", "burns", "scald", "scalding",
                           "explosion", "explosive", "flammable", "electrocution", "shock"});
}

// The section a supporting sentence fits, by the words it uses.
Section section_of(const std::string& text) {
  const auto words = search::words_of(text);
  const std::string l = to_lower(text);
  if (is_warning(text)) return safety;
  if (search::has_word(words, {"dealer", "technician", "authorised", "authorized", "qualified",
                               "professional", "workshop", "specialist"}) ||
      contains_phrase(l, {"contact ", "service centre", "service center"})) {
    return escalate;
  }
  if (search::has_word(words, {"cause", "causes", "caused", "due", "result", "results", "resulting",
                               "because", "indicates", "symptom", "symptoms", "fault", "faulty",
                               "worn", "clogged", "blocked", "leak", "leaking", "failure"})) {
    return causes;
  }
  if (is_list_item(text)) return steps;
  if (search::has_word(words, {"check", "checks", "inspect", "inspection", "verify", "ensure",
                               "test", "measure", "look", "confirm", "examine", "monitor"})) {
    return checks;
  }
  if (search::has_word(words, {"every", "annually", "yearly", "monthly", "weekly", "daily",
                               "interval", "intervals", "schedule", "recommended", "recommend",
                               "replace", "service", "hours", "season", "spare", "spares"})) {
    return next_steps;
  }
  return checks;
}

// Column names that say nothing a reader needs beside the cell.
bool is_plain_column(const std::string& name) {
  static const std::set<std::string, std::less<>> kPlain = {
      "value",   "values",      "data",    "specification", "specifications", "spec",
      "details", "description", "setting", "settings",      "figure",         ""};
  return kPlain.count(to_lower(name)) != 0;
}

// A table row as a line a reader takes in: its first cell, then each other
// cell with its column's name ("Raw water impeller - Interval: every 500 h;
// Part: 21-0104"); empty cells ("-") are left out.
std::string row_text(const EvidenceUnit& unit) {
  const std::vector<std::string> cells = docs::split_cells(unit.text);
  if (cells.size() < 2) return unit.text;
  std::string out = cells.front();
  std::string rest;
  for (size_t c = 1; c < cells.size(); ++c) {
    if (cells[c].empty() || cells[c] == "-") continue;
    if (!rest.empty()) rest += "; ";
    const bool named = c < unit.columns.size() && !is_plain_column(unit.columns[c]);
    rest += named ? unit.columns[c] + ": " + cells[c] : cells[c];
  }
  if (!rest.empty()) out += (unit.columns.empty() ? "; " : " - ") + rest;
  return out;
}

struct Point {
  std::string text;
  Citation source;
};

std::string unit_key(const EvidenceUnit& u) {
  return u.source_type + "/" + std::to_string(u.document_id) + "/" + std::to_string(u.page) + "/" +
         u.text;
}

}  // namespace

std::string escape_markdown(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '`' || c == '*' || c == '_' || c == '[' || c == ']' || c == '<' ||
        c == '>' || c == '#' || c == '|' || c == '~') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string citation_text(const std::string& source_name, int page) {
  return "(" + escape_markdown(source_name) + ", p. " + std::to_string(page) + ")";
}

std::string citation_text(const Citation& citation) {
  if (citation.page > 0) return citation_text(citation.source_name, citation.page);
  return "(" + escape_markdown(citation.label.empty() ? citation.source_name : citation.label) +
         ")";
}

nlohmann::json references_for(const std::vector<Citation>& citations) {
  using Key = std::pair<std::string, std::int64_t>;  // (source type, id)
  std::vector<Key> order;
  struct Cited {
    Citation first;
    std::vector<int> pages;
    nlohmann::json highlights = nlohmann::json::array();
  };
  std::map<Key, Cited> by_source;
  for (const auto& c : citations) {
    auto [it, inserted] = by_source.try_emplace(Key{c.source_type, c.document_id},
                                                Cited{c, {}, nlohmann::json::array()});
    if (inserted) order.push_back(it->first);
    auto& pages = it->second.pages;
    if (c.page > 0 && std::find(pages.begin(), pages.end(), c.page) == pages.end()) {
      pages.push_back(c.page);
    }
    const nlohmann::json highlight = {{"page", c.page}, {"text", c.quote}};
    auto& highlights = it->second.highlights;
    if (c.page > 0 && !c.quote.empty() &&
        std::find(highlights.begin(), highlights.end(), highlight) == highlights.end()) {
      highlights.push_back(highlight);
    }
  }
  auto references = nlohmann::json::array();
  for (const Key& key : order) {
    const auto& [first, pages, highlights] = by_source[key];
    nlohmann::json reference = {{"label", first.label.empty() ? first.source_name : first.label},
                                {"source_name", first.source_name},
                                {"source_type", first.source_type},
                                {"source_id", first.document_id},
                                {"page_numbers", pages}};
    if (!highlights.empty()) reference["highlights"] = highlights;
    references.push_back(std::move(reference));
  }
  return references;
}

std::string nothing_found_reply(const std::optional<std::string>& system_tag) {
  std::string where = system_tag ? "your " + *system_tag + " documents" : "your documents";
  return "I could not find anything in " + where +
         " that answers this question, so I cannot give an answer from them.\n\n"
         "Try asking with the words your manual uses" +
         std::string(system_tag ? ", choosing another system (or all systems)" : "") +
         ", or upload the manual that covers it on the Documents page.";
}

namespace {

Evidence without_uncertain(const Evidence& evidence, const UncertainCheck& uncertain) {
  // A copy keeps what the evidence says of the question; only units go.
  Evidence kept = evidence;
  std::erase_if(kept.answering, uncertain);
  std::erase_if(kept.context, uncertain);
  return kept;
}

// Only sentences read uncertainly answer: the pages are named, not quoted.
ComposedAnswer uncertain_only_answer(const Evidence& evidence) {
  ComposedAnswer answer;
  std::vector<Citation> citations;
  std::string pages;
  for (const auto& unit : evidence.answering) {
    if (citations.size() >= 3) break;
    const bool seen = std::any_of(citations.begin(), citations.end(), [&](const Citation& c) {
      return c.document_id == unit.document_id && c.page == unit.page;
    });
    if (seen) continue;
    citations.push_back(
        Citation{unit.document_id, unit.source_name, unit.page, unit.source_type, unit.label, ""});
    pages += (pages.empty() ? "" : ", ") + citation_text(citations.back());
  }
  answer.reply =
      "The passages that may answer this are on scanned pages whose text could not be read with "
      "certainty, so they are not quoted here. Read them on the page itself: " +
      pages + ".";
  answer.references = references_for(citations);
  return answer;
}

}  // namespace

std::string without_uncertain_lines(std::string_view text,
                                    const std::function<bool(std::string_view line)>& uncertain) {
  std::string kept;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty() && !uncertain(line)) {
      if (!kept.empty()) kept += '\n';
      kept += line;
    }
    start = end + 1;
  }
  return kept;
}

ComposedAnswer compose_extractive_answer(const Evidence& given,
                                         const std::optional<std::string>& system_tag,
                                         const UncertainCheck& uncertain) {
  ComposedAnswer answer;
  if (given.answering.empty()) {
    answer.reply = nothing_found_reply(system_tag);
    return answer;
  }
  const Evidence evidence = uncertain ? without_uncertain(given, uncertain) : given;
  if (evidence.answering.empty()) return uncertain_only_answer(given);

  std::array<std::vector<Point>, kSectionCount> sections;
  std::set<std::string> used;
  std::map<std::pair<int, int>, const EvidenceUnit*> at;  // (passage rank, position)
  for (const auto& unit : evidence.context) at[{unit.passage_rank, unit.position}] = &unit;
  auto add = [&](Section section, const EvidenceUnit& unit, size_t cap) {
    if (sections[section].size() >= cap || !used.insert(unit_key(unit)).second) return false;
    std::string text =
        docs::is_table_row(unit.text) ? row_text(unit) : without_list_marker(unit.text);
    // A troubleshooting entry ("Salty water: the membrane leaks.") goes on
    // with its remedy in the next sentence; keep the entry whole. A table
    // row is whole by itself.
    if (text.find(": ") != std::string::npos && !is_list_item(unit.text) &&
        !docs::is_table_row(unit.text)) {
      auto next = at.find({unit.passage_rank, unit.position + 1});
      if (next != at.end() && next->second->text.find(": ") == std::string::npos &&
          !docs::is_table_row(next->second->text) && !is_list_item(next->second->text) &&
          !search::looks_like_heading(next->second->text) && !next->second->text.empty() &&
          next->second->text.back() == '.' && used.insert(unit_key(*next->second)).second) {
        text += " " + next->second->text;
      }
    }
    sections[section].push_back(
        Point{std::move(text), Citation{unit.document_id, unit.source_name, unit.page,
                                        unit.source_type, unit.label, unit.text}});
    return true;
  };

  // The best sentence answers first, with a second one nearly as good,
  // unless they are a warning or a referral, which have sections of their
  // own; the others go where they fit. Sentences well below the best are
  // about something else and are left out.
  const double best = evidence.answering.front().relevance;
  auto close_to_best = [best](const EvidenceUnit& unit, double share) {
    return unit.relevance >= share * best;
  };
  std::set<const EvidenceUnit*> answers;
  const EvidenceUnit* lead = nullptr;  // the answer's first sentence
  // A further sentence shares a word of the lead's subject: in a small
  // library "change" can weigh as much as "impeller", and "change the oil
  // every 250 hours" must not join the impeller's interval.
  auto keeps_subject = [&](const EvidenceUnit& unit) {
    if (lead == nullptr) return true;
    if (unit.mentions.size() != lead->mentions.size() ||
        evidence.subject.size() != unit.mentions.size()) {
      return true;  // a record
    }
    bool lead_has_subject = false;
    for (size_t c = 0; c < unit.mentions.size(); ++c) {
      if (!evidence.subject[c] || lead->mentions[c] <= 0) continue;
      if (unit.mentions[c] > 0) return true;
      lead_has_subject = true;
    }
    return !lead_has_subject;
  };
  for (const auto& unit : evidence.answering) {
    const Section fits = section_of(unit.text);
    if (sections[overview].size() < kMaxOverview && fits != safety && fits != escalate &&
        (sections[overview].empty() ||
         (close_to_best(unit, kSecondAnswerShare) && keeps_subject(unit))) &&
        add(overview, unit, kMaxOverview)) {
      answers.insert(&unit);
      if (lead == nullptr) lead = &unit;
    }
  }
  if (lead == nullptr) {
    lead = &evidence.answering.front();
    add(overview, *lead, kMaxOverview);
    answers.insert(lead);
  }
  // A sentence close to the best supports the answer. Warnings and referrals
  // are written for the whole engine ("note the temperature shown and
  // contact your dealer"): one supports the answer only when it says at
  // least what the answer's first sentence says of each of the question's
  // concepts, as "contact your dealer if the engine still overheats" does
  // for "overheating: worn impeller".
  auto says_as_much = [&](const EvidenceUnit& unit) {
    if (unit.mentions.size() != lead->mentions.size()) return true;  // a record
    for (size_t c = 0; c < unit.mentions.size(); ++c) {
      if (unit.mentions[c] + 1e-9 < lead->mentions[c]) return false;
    }
    return true;
  };
  auto supports = [&](const EvidenceUnit& unit) {
    if (answers.count(&unit) != 0) return true;
    if (!close_to_best(unit, kSupportShare)) return false;
    const Section fits = section_of(unit.text);
    return (fits != safety && fits != escalate) ? keeps_subject(unit) : says_as_much(unit);
  };
  for (const auto& unit : evidence.answering) {
    if (supports(unit)) add(section_of(unit.text), unit, kMaxPerSection);
  }

  // Beside an answering sentence in its passage: the numbered steps that
  // follow it, and the warnings next to it.
  std::set<std::pair<int, int>> anchors;  // (passage rank, position)
  std::set<int> answering_passages;
  for (const auto& unit : evidence.answering) {
    if (!supports(unit)) continue;
    anchors.insert({unit.passage_rank, unit.position});
    answering_passages.insert(unit.passage_rank);
  }
  for (size_t i = 0; i < evidence.context.size(); ++i) {
    const EvidenceUnit& unit = evidence.context[i];
    if (answering_passages.count(unit.passage_rank) == 0 || unit.passage_rank > 2) continue;
    if (is_warning(unit.text) && count_words(unit.text) >= 4) {
      bool near_anchor = false;
      for (int d = -kWarningReach; d <= kWarningReach; ++d) {
        near_anchor = near_anchor || anchors.count({unit.passage_rank, unit.position + d}) != 0;
      }
      if (near_anchor) add(safety, unit, kMaxPerSection);
      continue;
    }
    if (!is_list_item(unit.text)) continue;
    // A run of list items counts as following an anchor when the anchor is at
    // most a few units before it in the same passage.
    for (int back = 1; back <= 3 && static_cast<int>(i) - back >= 0; ++back) {
      const EvidenceUnit& before = evidence.context[i - static_cast<size_t>(back)];
      if (before.passage_rank != unit.passage_rank) break;
      if (anchors.count({before.passage_rank, before.position}) != 0) {
        anchors.insert({unit.passage_rank, unit.position});
        add(steps, unit, kMaxSteps);
        break;
      }
    }
  }

  std::vector<Citation> citations;
  std::string reply;
  for (int s = 0; s < kSectionCount; ++s) {
    if (sections[static_cast<size_t>(s)].empty()) continue;
    if (!reply.empty()) reply += "\n";
    // The answer itself comes first, under no heading.
    if (s != overview) reply += std::string(kAnswerSections[s]) + "\n";
    int number = 1;
    for (const Point& point : sections[static_cast<size_t>(s)]) {
      std::string line = escape_markdown(point.text) + " " + citation_text(point.source);
      if (s == overview) {
        // Each overview sentence stands as its own paragraph: joined lines
        // would run together into one block of text when rendered.
        if (number++ > 1) reply += "\n";
        reply += line + "\n";
      } else if (s == steps) {
        reply += std::to_string(number++) + ". " + line + "\n";
      } else {
        reply += "- " + line + "\n";
      }
      citations.push_back(point.source);
    }
  }
  reply += "\n";
  reply += kExtractiveNote;
  answer.reply = std::move(reply);
  // Best first: the overview's citations lead.
  answer.references = references_for(citations);
  return answer;
}

}  // namespace keelory::server::chat
