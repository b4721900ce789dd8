#pragma once

#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/evidence.h"

namespace keelory::server::chat {

// The section headings answers are written under, in this order.
inline constexpr const char* kAnswerSections[] = {
    "Issue Overview",        "Most Likely Causes",
    "Immediate Checks",      "Step-by-Step Troubleshooting",
    "Safety Considerations", "Recommended Next Steps",
    "When to Escalate"};

// The line that ends every answer composed without a language model.
inline constexpr const char* kExtractiveNote =
    "_This answer was assembled from passages of your documents without a language model._";

struct ComposedAnswer {
  std::string reply;                                    // Markdown
  nlohmann::json references = nlohmann::json::array();  // list of ChatReference
};

// Builds an answer from the documents' own sentences: the best ones under
// "Issue Overview", the rest, with steps and warnings standing beside them,
// under the headings they fit; every point names its document and page. When
// no sentence answers the question it says so and cites nothing.
//
// A sentence that `uncertain` says was read with low confidence from a scanned
// page is never quoted: misread, it may say "500 hours" where the page says
// "300". When only such sentences answer, the reply says so and cites their
// pages, to be read on the page itself.
using UncertainCheck = std::function<bool(const EvidenceUnit& unit)>;

// The text units (lines) of a passage that `uncertain` does not hold
// against, for a language model, which must not quote the others either.
std::string without_uncertain_lines(std::string_view text,
                                    const std::function<bool(std::string_view line)>& uncertain);
ComposedAnswer compose_extractive_answer(const Evidence& evidence,
                                         const std::optional<std::string>& system_tag,
                                         const UncertainCheck& uncertain = {});

// References for the cited (document, page) pairs, one per document in order
// of first citation, its pages in that order too. Each also lists, as
// `highlights` ({page, text}), the cited sentences, so that a viewer can
// mark them on their page.
struct Citation {
  std::int64_t document_id = 0;  // the record's id for sources other than documents
  std::string source_name;
  int page = 0;  // 0 for records, which have no pages
  std::string source_type = "document";
  std::string label;
  std::string quote;  // the cited text, as the document has it; may be empty
};
nlohmann::json references_for(const std::vector<Citation>& citations);

// "(manual.pdf, p. 3)", with Markdown characters of the name escaped; a
// record, which has no page, is cited by its label: "(Impeller replaced, 3 April 2026)".
std::string citation_text(const std::string& source_name, int page);
std::string citation_text(const Citation& citation);

// Text from a document made safe to place in Markdown: characters that would
// start emphasis, links, code or HTML are escaped.
std::string escape_markdown(std::string_view text);

// The answer when the documents hold nothing on the question.
std::string nothing_found_reply(const std::optional<std::string>& system_tag);

}  // namespace keelory::server::chat
