#include "chat/model_answer.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace keelory::server::chat {
namespace {

constexpr size_t kMaxPassages = 6;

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

}  // namespace

std::optional<ComposedAnswer> answer_with_model(const LanguageModel& model,
                                                const ModelSettings& settings,
                                                const std::string& question,
                                                const std::vector<SourcedPassage>& passages,
                                                const Evidence& evidence) {
  // The passages that hold answering sentences, best evidence first.
  std::vector<int> ranks;
  for (const auto& unit : evidence.answering) {
    if (std::find(ranks.begin(), ranks.end(), unit.passage_rank) == ranks.end()) {
      ranks.push_back(unit.passage_rank);
    }
  }
  if (ranks.size() > kMaxPassages) ranks.resize(kMaxPassages);
  if (ranks.empty()) return std::nullopt;

  std::string prompt = "Passages:\n";
  for (size_t i = 0; i < ranks.size(); ++i) {
    const auto& p = passages[static_cast<size_t>(ranks[i])];
    const std::string where = p.passage.page > 0
                                  ? p.source_name + ", page " + std::to_string(p.passage.page)
                                  : "the owner's " + p.source_type + " record " + p.label;
    prompt += "\n[" + std::to_string(i + 1) + "] " + where + ":\n" + p.passage.text + "\n";
  }
  prompt += "\nQuestion: " + question;

  auto text = model.complete({{"system", instructions()}, {"user", prompt}}, settings);
  if (!text) return std::nullopt;

  // Replace "[n]" markers with readable citations, noting what was cited.
  std::vector<Citation> citations;
  std::string reply;
  const std::string& in = *text;
  for (size_t i = 0; i < in.size();) {
    if (in[i] == '[') {
      size_t j = i + 1;
      while (j < in.size() && std::isdigit(static_cast<unsigned char>(in[j])) != 0) ++j;
      if (j > i + 1 && j < in.size() && in[j] == ']' && j - i <= 4) {
        size_t n = std::stoul(in.substr(i + 1, j - i - 1));
        if (n >= 1 && n <= ranks.size()) {
          const auto& p = passages[static_cast<size_t>(ranks[n - 1])];
          const Citation citation{p.passage.document_id, p.source_name, p.passage.page,
                                  p.source_type, p.label};
          reply += citation_text(citation);
          citations.push_back(citation);
          i = j + 1;
          continue;
        }
      }
    }
    reply += in[i++];
  }
  if (citations.empty()) {
    for (int rank : ranks) {
      const auto& p = passages[static_cast<size_t>(rank)];
      citations.push_back(
          Citation{p.passage.document_id, p.source_name, p.passage.page, p.source_type, p.label});
    }
  }
  return ComposedAnswer{reply, references_for(citations)};
}

}  // namespace keelory::server::chat
