// Amounts of money in an invoice's text.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace keelory::server::maintenance::invoices {

struct Money {
  double value = 0;
  size_t begin = 0;  // where the token starts in the text, currency included
  size_t end = 0;
};

// Money in running text: a number with a currency mark (£, €, $, GBP, EUR,
// USD) or with exactly two decimals. Percentages, part numbers such as
// 1210-0001, dates and measurements such as 15W-40 or 2.5 L are not money.
// Scanned by hand: it runs on every line of every page read.
std::vector<Money> find_money(const std::string& text);

// The whole cell is one amount, "£1,234.50" or "1.234,50 €".
std::optional<double> money_only(const std::string& cell);

// A bare count or quantity: "1", "3.5", "58213".
bool number_only(const std::string& cell);

}  // namespace keelory::server::maintenance::invoices
