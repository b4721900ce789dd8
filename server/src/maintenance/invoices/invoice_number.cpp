#include "maintenance/invoices/invoice_number.h"

#include <regex>

#include "maintenance/invoices/dates.h"
#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

bool is_reference(const std::string& token) {
  static const std::regex re(R"(^[A-Za-z0-9][A-Za-z0-9/_.\-]{0,29}$)");
  return has_digit(token) && std::regex_match(token, re) && find_dates(token).empty();
}

std::optional<std::string> first_reference(const std::string& text) {
  std::vector<std::string> words = words_of(text);
  if (words.empty()) return std::nullopt;
  std::string token = strip_trailing_punct(words[0]);
  if (is_reference(token)) return token;
  return std::nullopt;
}

}  // namespace

std::string strip_trailing_punct(std::string token) {
  while (!token.empty() && (token.back() == '.' || token.back() == ',' || token.back() == ';' ||
                            token.back() == ':' || token.back() == ')')) {
    token.pop_back();
  }
  return token;
}

std::optional<std::string> find_invoice_number(const std::vector<Row>& rows) {
  // "Invoice No: X", "Invoice #", "Invoice Ref X", "Receipt No. X"; OCR may
  // read the capital I of "Invoice" as l or 1.
  static const std::regex numbered(
      R"((?:^|\W)(?:tax\s+)?(?:[Il1]nvoice|inv\.?|receipt|bill|facture)\s*(?:no\b\.?|nr\b\.?|number|num\b\.?|#|n°|ref\b\.?|reference|id\b)\s*[:#.;]?\s*)",
      kIcase);
  // "Invoice: X" with the colon and nothing between.
  static const std::regex bare(R"(^(?:tax\s+)?(?:[Il1]nvoice|facture)\s*[:#]\s*)", kIcase);
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const std::string& cell = row.cells[c];
      if (!mentions(to_lower(cell), {"nvoice", "inv", "receipt", "bill", "facture"})) continue;
      std::smatch m;
      if (!std::regex_search(cell, m, numbered) && !std::regex_search(cell, m, bare)) continue;
      const std::string rest(trim(m.suffix().str()));
      if (!rest.empty()) {
        if (auto ref = first_reference(rest)) return ref;
        continue;
      }
      // The value in the next cell, or below the label: alone on the next
      // line, or in the same column of a row of values under a row of labels.
      if (c + 1 < row.cells.size()) {
        if (auto ref = first_reference(row.cells[c + 1])) return ref;
      }
      if (i + 1 < rows.size() && rows[i + 1].cells.size() == row.cells.size() &&
          words_of(rows[i + 1].cells[c]).size() == 1) {
        if (auto ref = first_reference(rows[i + 1].cells[c])) return ref;
      }
    }
  }
  return std::nullopt;
}

}  // namespace keelory::server::maintenance::invoices
