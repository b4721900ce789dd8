/*
 * Turns retrieved evidence into an answer written by the language model, with citations.
 * answer_with_model picks the passages that hold answering units, numbers them in a prompt, and
 * sends that prompt with fixed instructions to the LanguageModel. The reply is checked before it
 * is used: every page it names in words must belong to a passage it was given, and every "[n]"
 * marker must name a numbered passage. The markers are then rewritten with citation_text, and the
 * cited passages' answering sentences become quoted citations for references_for. If any check
 * fails, the function returns nothing and the caller answers from the documents itself.
 */
#include "chat/model_answer.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>

#include "core/server_log.h"
#include "core/text.h"

namespace keelory::server::chat {
namespace {

// Upper bound on the numbered passages in one prompt; evidence from passages after the sixth
// chosen one is left out.
constexpr size_t kMaxPassages = 6;

// The system message: the answering rules, then each entry of kAnswerSections on its own line,
// then the "[n]" citation form that answer_with_model later parses out of the reply.
std::string instructions() {
  std::string headings;
  for (const char* heading : kAnswerSections) headings += std::string("\n") + heading;
  return "You are Keelory, an assistant for the owners and crews of vessels. Answer the question "
         "using only the numbered passages from the owner's own documents. Do not add facts, "
         "figures, intervals or part numbers that the passages do not state. If the passages do "
         "not answer the question, say so plainly. Organise the answer under those of these "
         "section headings that fit, each heading alone on its own line, in this order:" +
         headings +
         "\nUse short paragraphs, bullet lists and numbered steps. After each statement cite the "
         "passage it comes from by its number in square brackets, for example [2].";
}

// Page numbers the text names in words ("p. 12", "page 12", "pages 3"), which
// a model may write instead of, or beside, the passage markers.
std::vector<int> pages_named(const std::string& text) {
  // Pages come back grouped by cue and may repeat; the caller only tests whether each one was
  // given.
  std::vector<int> pages;
  const std::string l = to_lower(text);
  // Cues are matched against the lower-cased text. The bare "p." also hits every "p. 12" a second
  // time, which only repeats a page.
  for (std::string_view cue : {"p. ", "pp. ", "page ", "pages ", "p.", "pg "}) {
    for (size_t at = l.find(cue); at != std::string::npos; at = l.find(cue, at + 1)) {
      // A cue must start a word: in "webpage 3" the character before "page " is a letter, so no
      // page is read.
      if (at > 0 && std::isalpha(static_cast<unsigned char>(l[at - 1])) != 0) continue;
      size_t i = at + cue.size();
      size_t start = i;
      // At most six digits are read, so std::stoi cannot overflow. A cue with no digit after it
      // adds nothing.
      while (i < l.size() && i - start < 6 && std::isdigit(static_cast<unsigned char>(l[i])) != 0) {
        ++i;
      }
      if (i > start) pages.push_back(std::stoi(l.substr(start, i - start)));
    }
  }
  return pages;
}

}  // namespace

std::optional<ComposedAnswer> answer_with_model(const LanguageModel& model,
                                                const ModelSettings& settings,
                                                const std::string& question,
                                                const std::vector<SourcedPassage>& passages,
                                                const Evidence& evidence) {
  // The passages that hold answering sentences, best evidence first.
  std::vector<int> ranks;
  // Ranks are taken in the order of evidence.answering, which is best first, so "[1]" becomes the
  // passage of the best unit; each rank is kept once.
  for (const auto& unit : evidence.answering) {
    if (std::find(ranks.begin(), ranks.end(), unit.passage_rank) == ranks.end()) {
      ranks.push_back(unit.passage_rank);
    }
  }
  // Keeps the six best passages. The empty check after it rejects evidence that has no answering
  // unit, since then the model has nothing it may answer from.
  if (ranks.size() > kMaxPassages) ranks.resize(kMaxPassages);
  if (ranks.empty()) return std::nullopt;

  std::string prompt = "Passages:\n";
  for (size_t i = 0; i < ranks.size(); ++i) {
    // Passage ranks index the passages vector directly, so each rank must be below
    // passages.size().
    const auto& p = passages[static_cast<size_t>(ranks[i])];
    // Document passages are located by file and page. Page 0 marks a user record, which is named
    // by its type and label instead.
    const std::string where = p.passage.page > 0
                                  ? p.source_name + ", page " + std::to_string(p.passage.page)
                                  : "the owner's " + p.source_type + " record " + p.label;
    // Example: the second chosen passage, from page 4 of engine-manual.pdf, is written as "[2]
    // engine-manual.pdf, page 4:" followed by its text.
    prompt += "\n[" + std::to_string(i + 1) + "] " + where + ":\n" + p.passage.text + "\n";
  }
  prompt += "\nQuestion: " + question;

  // When the model gives nothing back, the caller falls back to its own answer.
  auto text = model.complete({{"system", instructions()}, {"user", prompt}}, settings);
  if (!text) return std::nullopt;

  // A page the model names must be one it was given: anything else it
  // cannot have read, and the owner would be sent to the wrong place.
  std::set<int> given_pages;
  // A record passage adds page 0 to this set.
  for (int rank : ranks) given_pages.insert(passages[static_cast<size_t>(rank)].passage.page);
  // The raw reply is checked before its markers are rewritten, so only pages the model wrote in
  // words are tested; a marker such as "[2]" holds no cue.
  for (int page : pages_named(*text)) {
    if (given_pages.count(page) == 0) {
      log_line("the language model cited a page it was not given; answering from the documents");
      return std::nullopt;
    }
  }

  // Replace "[n]" markers with readable citations, noting what was cited.
  std::vector<Citation> citations;
  std::string reply;
  const std::string& in = *text;
  // Copies the reply one character at a time, replacing each well-formed marker; unmatched
  // brackets and all other text pass through unchanged.
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '[') {
      size_t j = i + 1;
      while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j])) != 0) ++j;
      // A marker is "[", one to three digits, then "]". For "[12]", j stops at i+3 and the length
      // test passes; "[1234]" fails it and is copied as plain text.
      if (j > i + 1 && j < in.size() && in[j] == ']' && j - i <= 4) {
        size_t n = std::stoul(in.substr(i + 1, j - i - 1));
        // A well-formed marker outside 1..ranks.size(), such as "[0]" or "[7]" with six passages,
        // rejects the whole reply.
        if (n < 1 || n > ranks.size()) {
          log_line(
              "the language model cited a passage it was not given; answering from the "
              "documents");
          return std::nullopt;
        }
        // Marker n maps back through ranks, the numbering the prompt used.
        const auto& p = passages[static_cast<size_t>(ranks[n - 1])];
        const Citation citation{p.passage.document_id, p.source_name, p.passage.page,
                                p.source_type,         p.label,       {}};
        reply += citation_text(citation);
        // The passage's answering sentences are what the model read there.
        for (const auto& unit : evidence.answering) {
          if (unit.passage_rank != ranks[n - 1]) continue;
          Citation quoted = citation;
          quoted.quote = unit.text;
          citations.push_back(std::move(quoted));
        }
        citations.push_back(citation);
        i = j + 1;
        continue;
      }
    }
    reply += in[i++];
  }
  // A reply with no valid marker has nothing that ties it to the documents, so it is refused.
  if (citations.empty()) {
    log_line("the language model cited no passage; answering from the documents");
    return std::nullopt;
  }
  return ComposedAnswer{reply, references_for(citations)};
}

}  // namespace keelory::server::chat
