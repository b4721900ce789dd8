#include "maintenance/invoices/totals.h"

#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/money.h"

namespace keelory::server::maintenance::invoices {

// A label as the rules read it: lower case, and letters kept apart from
// figures ("VAT20%" is read as "vat 20%", as OCR often runs them together).
std::string label_key(const std::string& label) {
  std::string out = " ";
  for (char c : to_lower(label)) {
    const char prev = out.back();
    if ((is_alpha(prev) && is_digit(c)) || (is_digit(prev) && is_alpha(c))) out += ' ';
    out += c;
  }
  return collapse_spaces(out);
}

// How strongly a label names the grand total: 3 for "Total incl. VAT",
// "Grand total", "Total TTC"; 2 for a plain "Total"; 1 for "Amount due" or
// "Balance due"; 0 for anything else, subtotals, net and VAT lines included.
int total_rank(const std::string& label) {
  const std::string l = " " + label_key(label) + " ";
  static const std::regex not_total(
      R"(sub[\s\-]?total|\bnet\b|\bexcl|\bex\.?\s*(vat|tax)|\bexcluding\b|\bbefore\b|\bht\b|total\s+(vat|tax|tva)\b|\b(vat|tax|tva)\s+total|\bdeposit|\bpaid\b|\btendered|\bchange\b|\bdiscount|\bqty\b|\bquantity|\bhours\b|\bitems?\b|\bweight|(carried|brought)\s+forward|\b[cb]/f\b|\bpage\s+total)",
      kIcase);
  if (std::regex_search(l, not_total)) return 0;
  static const std::regex total(R"(\btotal\b)", kIcase);
  static const std::regex grand(
      R"(\bgrand\b|\bincl|\binc\.?\b|\bincluding\b|\bttc\b|\bgross\b|\bpayable\b|\bdue\b|\binvoice\s+total|\btotal\s+amount|\bamount\s+total)",
      kIcase);
  if (std::regex_search(l, total)) return std::regex_search(l, grand) ? 3 : 2;
  static const std::regex due(
      R"(\b(amount|balance|sum)\s+(now\s+)?(due|payable|owing|outstanding|to\s+pay)\b|\bbalance\b|\bto\s+pay\b|\bamount\s+due\b)",
      kIcase);
  return std::regex_search(l, due) ? 1 : 0;
}

// Lines that belong to the totals and payment block rather than to the list
// of items.
bool totals_family(const std::string& label) {
  static const std::regex re(
      R"(\btotal|\bsub[\s\-]?total|^\s*net\b|\bvat\b|\btva\b|\btax\b|\bamount\s+(due|paid|payable)|\bbalance\b|\bdeposit|\bpaid\b|\bpayment|\bcash\b|\bchange\b|\bcard\b|\bvisa\b|\bmastercard|\bdebit\b|\bcredit\b|\btendered|\bdiscount)",
      kIcase);
  return std::regex_search(label_key(label), re);
}

// The label and amount of a row whose last value is money.
std::optional<Amounted> amounted(const Row& row) {
  if (row.cells.empty()) return std::nullopt;
  const std::string& last = row.cells.back();
  std::vector<Money> money = find_money(last);
  if (money.empty() || !trim(last.substr(money.back().end)).empty()) return std::nullopt;
  Amounted out;
  out.amount = money.back().value;
  for (size_t c = 0; c + 1 < row.cells.size(); ++c) {
    if (!out.label.empty()) out.label += ' ';
    out.label += row.cells[c];
  }
  const std::string before(trim(std::string_view(last).substr(0, money.back().begin)));
  if (!before.empty()) out.label += (out.label.empty() ? "" : " ") + before;
  return out;
}

std::optional<Total> find_total(const std::vector<Row>& rows) {
  int best_rank = 0;
  std::optional<Total> best;
  auto offer = [&](const std::string& label, double amount, size_t row) {
    const int rank = total_rank(label);
    if (rank > 0 && rank >= best_rank) {
      best_rank = rank;
      best = Total{amount, row};
    }
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (std::optional<Amounted> a = amounted(rows[i])) {
      offer(a->label, a->amount, i);
    } else if (!row_has_money(rows[i]) && i + 1 < rows.size()) {
      // "Total" with its amount on the line below.
      if (std::optional<double> amount =
              rows[i + 1].cells.size() == 1 ? money_only(rows[i + 1].cells[0]) : std::nullopt) {
        offer(rows[i].text(), *amount, i + 1);
      }
    }
  }
  return best;
}

}  // namespace keelory::server::maintenance::invoices
