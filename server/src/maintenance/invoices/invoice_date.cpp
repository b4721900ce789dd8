#include "maintenance/invoices/invoice_date.h"

#include "maintenance/invoices/dates.h"
#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

// 3: the label says it is the invoice's date; 2: a bare "Date"; 1: no label;
// 0: another date (due, delivery, order, payment...).
int date_rank(const std::string& label) {
  const std::string l = to_lower(label);
  static const std::regex other(
      R"(\bdue\b|\bpay|\bdeliver|\bdispatch|\bship|\border|\bexpir|\bvalid|\bperiod|\buntil\b|\bfrom\b|\bpaid\b|\bservice\s+date|\bdate\s+of\s+(service|work|delivery|supply)|\bstart|\bend\b|\bcompleted?\b|\bprinted\b)",
      kIcase);
  if (std::regex_search(l, other)) return 0;
  // A number that reads as a date: "Invoice No: 2026-04-03".
  static const std::regex number(R"((\bno\b|\bnumber|\bnum\b|\bref\b|\breference|#|\bid\b))",
                                 kIcase);
  if (std::regex_search(l, number)) return 0;
  static const std::regex invoice(R"(\binvoice|\btax\s+point|\bissued?\b|\bbill\s+date|\breceipt)",
                                  kIcase);
  if (std::regex_search(l, invoice)) return 3;
  static const std::regex date(R"(\bdated?\b)", kIcase);
  if (std::regex_search(l, date)) return 2;
  // A date alone on its line, as receipts print it, or after a place name.
  // A date within a sentence ("work carried out on 28 March") is not the
  // invoice's.
  return words_of(l).size() <= 1 ? 1 : 0;
}

// The label of a value: what stands before it in its cell, else the heading
// above it in a row of labels over a row of values, else the cell before it,
// else a label alone on the line above.
std::string label_before(const std::vector<Row>& rows, size_t r, size_t c, size_t begin) {
  std::string label(trim(std::string_view(rows[r].cells[c]).substr(0, begin)));
  if (!label.empty()) return label;
  if (r > 0 && rows[r].cells.size() > 1 && rows[r - 1].cells.size() == rows[r].cells.size() &&
      !has_digit(rows[r - 1].text())) {
    return rows[r - 1].cells[c];
  }
  if (c > 0) return rows[r].cells[c - 1];
  if (rows[r].cells.size() == 1 && r > 0 && !has_digit(rows[r - 1].text())) {
    return rows[r - 1].cells.back();
  }
  return {};
}

}  // namespace

std::optional<std::string> find_date(const std::vector<Row>& rows) {
  int best_rank = 0;
  std::optional<std::string> best;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].cells.size(); ++c) {
      for (const FoundDate& date : find_dates(rows[r].cells[c])) {
        std::string label = label_before(rows, r, c, date.begin);
        // Only the last words count: "Invoice No. 12 Date: 03/04/2026".
        const size_t colon = label.find_last_of(':', label.size() > 1 ? label.size() - 2 : 0);
        if (colon != std::string::npos && colon + 1 < label.size() &&
            has_digit(label.substr(0, colon))) {
          label = label.substr(colon + 1);
        }
        const int rank = date_rank(label);
        if (rank > best_rank) {
          best_rank = rank;
          best = date.iso;
        }
      }
    }
  }
  return best;
}

}  // namespace keelory::server::maintenance::invoices
