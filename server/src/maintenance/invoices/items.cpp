#include "maintenance/invoices/items.h"

#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/money.h"
#include "maintenance/invoices/totals.h"

namespace keelory::server::maintenance::invoices {

namespace {

bool leading_quantity_header(const Row& header) {
  static const std::regex re(R"(^(qty|quantity|qté)\b)", kIcase);
  return std::regex_search(header.text(), re);
}

bool trailing_quantity_header(const Row& header) {
  static const std::regex re(R"(.\b(qty|quantity|qté|hours|hrs)\b)", kIcase);
  return std::regex_search(header.text(), re);
}

// The description of an item row, without its quantities and amounts.
std::string item_text(const Row& row, const Row* header) {
  // A quantity in a column of its own comes before the description.
  size_t first = 0;
  while (first + 1 < row.cells.size() && number_only(row.cells[first])) ++first;
  std::string text = row.cells[first];
  if (std::vector<Money> money = find_money(text); !money.empty()) {
    text = text.substr(0, money.front().begin);
  }
  std::vector<std::string> words = words_of(text);
  // A quantity read into the description's cell: a row that is one cell, or
  // a table whose heading has a quantity column after the description while
  // no cell of the row holds a quantity.
  const bool quantity_after =
      row.cells.size() == 1 || (header != nullptr && trailing_quantity_header(*header) &&
                                std::none_of(row.cells.begin() + 1, row.cells.end(), number_only));
  while (quantity_after && words.size() > 1 && number_only(words.back())) words.pop_back();
  if (header != nullptr && leading_quantity_header(*header) && words.size() > 1 &&
      number_only(words.front())) {
    words.erase(words.begin());
    if (words.size() > 1 && to_lower(words.front()) == "x") words.erase(words.begin());
  }
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

std::vector<Item> find_items(const std::vector<Row>& rows) {
  std::vector<Item> items;
  const Row* header = nullptr;
  // Amounts above the table's heading (an hourly rate, an amount due in the
  // header) are not items.
  const auto heading = std::find_if(rows.begin(), rows.end(), is_header_row);
  for (auto it = heading == rows.end() ? rows.begin() : heading; it != rows.end(); ++it) {
    const Row& row = *it;
    if (is_header_row(row)) {
      header = &row;
      continue;
    }
    std::optional<Amounted> a = amounted(row);
    if (!a) continue;
    if (totals_family(a->label) || total_rank(a->label) > 0) {
      if (!items.empty()) break;
      continue;
    }
    std::string text = item_text(row, header);
    if (text.empty() || !std::any_of(text.begin(), text.end(), is_alpha)) continue;
    items.push_back(Item{std::move(text), a->amount, row.ocr});
  }
  return items;
}

}  // namespace keelory::server::maintenance::invoices
