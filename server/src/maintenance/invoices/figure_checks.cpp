/*
 * Checks a total or an item list against the invoice's own arithmetic. sums_of sorts the amount
 * rows into the subtotal, the tax and the other total lines. total_adds_up and items_add_up then
 * compare figures against those sums, to within half a penny.
 */
#include "maintenance/invoices/figure_checks.h"

#include <cmath>

#include "maintenance/invoices/invoice_text.h"

namespace keelory::server::maintenance::invoices {

namespace {

// Half a penny either way, so 120.00 and 119.996 agree.
bool near(double a, double b) { return std::abs(a - b) < 0.005; }

double sum_of(const std::vector<Item>& items) {
  double sum = 0;
  for (const Item& item : items) sum += item.amount;
  return sum;
}

}  // namespace

Sums sums_of(const std::vector<Row>& rows) {
  static const std::regex subtotal(
      R"(sub\s?-?\s?total|^net\b|\bnet\s+total|total\s+(excl|ex\b|before|ht\b|net\b))", kIcase);
  static const std::regex tax(R"(\b(vat|tax|tva|gst)\b)", kIcase);
  static const std::regex paid(R"(\b(paid|card|visa|debit|cash|balance|due)\b)", kIcase);
  Sums sums;
  for (size_t i = 0; i < rows.size(); ++i) {
    std::optional<Amounted> a = amounted(rows[i]);
    if (!a) continue;
    const std::string key = label_key(a->label);
    // The order of the tests matters: "Total excl. VAT" counts as a subtotal before it can count
    // as tax. A later subtotal or tax row replaces an earlier one.
    if (std::regex_search(key, subtotal)) {
      sums.subtotal = a->amount;
    } else if (total_rank(a->label) == 0 && std::regex_search(key, tax)) {
      sums.tax = a->amount;
    } else if (total_rank(a->label) > 0 || std::regex_search(key, paid)) {
      sums.totals.emplace_back(i, a->amount);
    }
  }
  return sums;
}

bool total_adds_up(const Total& total, const Sums& sums, const std::vector<Item>& items) {
  const double tax = sums.tax.value_or(0);
  // E.g. subtotal 100, VAT 20 and total 120 are accepted here.
  if (sums.subtotal && near(total.amount, *sums.subtotal + tax)) return true;
  if (!items.empty() &&
      (near(total.amount, sum_of(items)) || near(total.amount, sum_of(items) + tax))) {
    return true;
  }
  return std::any_of(sums.totals.begin(), sums.totals.end(), [&](const auto& other) {
    // Another total, due or paid line with the same amount backs this one, but the total's own row
    // cannot vouch for itself.
    return other.first != total.row && near(other.second, total.amount);
  });
}

bool items_add_up(const std::vector<Item>& items, const Sums& sums,
                  const std::optional<Total>& total) {
  const double sum = sum_of(items);
  if (sums.subtotal && near(sum, *sums.subtotal)) return true;
  return total && (near(sum, total->amount) || near(sum + sums.tax.value_or(0), total->amount));
}

}  // namespace keelory::server::maintenance::invoices
