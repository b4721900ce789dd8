/*
 * Finds the first labelled description of work in an invoice's rows and returns its text, or
 * nullopt when none is found. A row qualifies when its first cell begins with a label such as
 * "Description of works" or "Job:". The text is taken from after the label, else from the row's
 * second cell, else from the single-cell row under a bare heading. It then runs on over the
 * following single-cell rows until a full stop.
 */
#include "maintenance/invoices/work_description.h"

#include <set>

#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/ocr_specks.h"

namespace keelory::server::maintenance::invoices {

std::optional<std::string> find_description(const std::vector<Row>& rows) {
  static const std::regex label(
      R"(^(?:description\s+of\s+(?:the\s+)?works?|works?\s+(?:carried\s+out|done|performed|completed)|repairs?\s+carried\s+out|details\s+of\s+(?:the\s+)?works?|job\s+description|service\s+description|service\s+carried\s+out|service|job|works)\s*(?::\s*|$))",
      kIcase);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const std::string& first = row.cells.front();
    // A cheap check of the first word within the first 24 characters screens rows before the
    // costlier regex runs; a row must pass both.
    const std::vector<std::string> words = words_of(to_lower(first.substr(0, 24)));
    static const std::set<std::string> openings = {"description", "work",    "works", "repair",
                                                   "repairs",     "details", "job",   "service",
                                                   "service:",    "job:",    "works:"};
    if (words.empty() || openings.count(words.front()) == 0) continue;
    std::smatch m;
    if (!std::regex_search(first, m, label)) continue;
    const bool colon = m.str().find(':') != std::string::npos;
    std::string text(trim(m.suffix().str()));
    if (text.empty() && row.cells.size() > 1) text = row.cells[1];
    size_t next = i + 1;
    if (text.empty()) {
      // A heading: the paragraph under it.
      const std::string heading = to_lower(trim(first));
      // A bare "Service", "Job" or "Works" with no colon and no text beside it is too ordinary a
      // word to treat as a heading, so the row is skipped.
      if (!colon && (heading == "service" || heading == "job" || heading == "works")) continue;
      if (next >= rows.size() || rows[next].cells.size() != 1 || row_has_money(rows[next]) ||
          is_header_row(rows[next])) {
        continue;
      }
      text = rows[next].cells[0];
      ++next;
    }
    // Lines that carry the sentence on, up to its full stop.
    while (!text.empty() && text.back() != '.' && next < rows.size() && !rows[next].blank_before &&
           rows[next].cells.size() == 1 && !row_has_money(rows[next]) &&
           !is_header_row(rows[next]) && rows[next].cells[0].find(':') == std::string::npos) {
      // Joining stops before a blank gap, a money row, a header row, a row of several cells, or a
      // line holding a colon, which reads as another labelled field.
      text += " " + rows[next].cells[0];
      ++next;
    }
    // An empty text, or a scanned row whose text shows OCR specks, is dropped, and the search goes
    // on to later rows rather than giving up.
    if (text.empty() || (row.ocr && has_ocr_specks(text))) continue;
    return text;
  }
  return std::nullopt;
}

}  // namespace keelory::server::maintenance::invoices
