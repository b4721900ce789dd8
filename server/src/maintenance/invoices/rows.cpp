#include "maintenance/invoices/rows.h"

#include <set>
#include <utility>

#include "docs/table_cells.h"
#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/money.h"
#include "maintenance/invoices/ocr_specks.h"

namespace keelory::server::maintenance::invoices {

namespace {

// The cells of one line: those of a table row as extraction joins them, and
// within each, text set apart by tabs or runs of spaces, as plain-text
// receipts lay out their columns.
std::vector<std::string> split_cells(const std::string& line) {
  std::vector<std::string> cells;
  for (const std::string& part : docs::split_cells(line)) {
    std::string cell;
    auto flush = [&] {
      std::string trimmed(trim(cell));
      if (!trimmed.empty()) cells.push_back(collapse_spaces(trimmed));
      cell.clear();
    };
    for (size_t i = 0; i < part.size(); ++i) {
      const char c = part[i];
      if (c == '\t') {
        flush();
      } else if (c == ' ' && i + 1 < part.size() && part[i + 1] == ' ' && !trim(cell).empty()) {
        while (i + 1 < part.size() && part[i + 1] == ' ') ++i;
        flush();
      } else {
        cell += c;
      }
    }
    flush();
  }
  return cells;
}

bool is_value_row(const Row& row) {
  return row.cells.size() == 1 && (money_only(row.cells[0]) || number_only(row.cells[0]));
}

// Words that name a table's columns, and words that only qualify them.
bool column_word(const std::string& word) {
  static const std::set<std::string> words = {
      "description", "desc",    "item", "items",  "details",  "particulars", "part",
      "parts",       "product", "qty",  "qté",    "quantity", "unit",        "units",
      "price",       "prices",  "rate", "amount", "cost",     "each",        "hours",
      "hrs",         "code",    "sku",  "line",   "ref",      "no",          "no."};
  return words.count(to_lower(word)) > 0;
}

bool qualifier_word(const std::string& word) {
  static const std::set<std::string> words = {"total", "net",  "vat",  "tax", "%",   "(£)", "(€)",
                                              "($)",   "£",    "€",    "$",   "gbp", "eur", "usd",
                                              "vat%",  "excl", "incl", "ex",  "inc", "/"};
  return words.count(to_lower(word)) > 0;
}

// A line of text that may stand for a table row whose values were printed
// apart from it.
bool is_open_row(const Row& row) {
  if (row.cells.empty() || is_value_row(row) || row_has_money(row) || is_header_row(row)) {
    return false;
  }
  const std::string text = row.text();
  return !text.empty() && text.back() != '.';
}

std::vector<Row> rebuild_rows(std::vector<Row> lines) {
  std::vector<Row> out;
  size_t i = 0;
  while (i < lines.size()) {
    if (!is_value_row(lines[i])) {
      out.push_back(std::move(lines[i]));
      ++i;
      continue;
    }
    // Runs of bare values; a blank line starts a new run (the next column,
    // or more rows of the same column).
    std::vector<std::vector<size_t>> runs;
    size_t j = i;
    while (j < lines.size() && is_value_row(lines[j]) && lines[j].page == lines[i].page) {
      if (j == i || lines[j].blank_before) runs.emplace_back();
      runs.back().push_back(j);
      ++j;
    }

    // The text rows the values stand beside: the nearest open rows above,
    // after any column heading printed just above the values.
    size_t k = out.size();
    bool adjacent = !lines[i].blank_before;
    while (k > 0 && out[k - 1].page == lines[i].page && is_header_row(out[k - 1])) {
      adjacent = false;
      --k;
    }
    std::vector<size_t> open;  // indices into `out`, nearest first
    size_t open_in_block = 0;  // of those, how many before the first blank line
    bool block_ended = !adjacent;
    while (k > 0 && out[k - 1].page == lines[i].page && is_open_row(out[k - 1])) {
      open.push_back(k - 1);
      if (!block_ended) ++open_in_block;
      if (out[k - 1].blank_before) block_ended = true;
      --k;
    }
    std::reverse(open.begin(), open.end());

    const size_t first = runs[0].size();
    size_t all = 0;
    for (const auto& run : runs) all += run.size();
    size_t used_runs = 0;
    auto as_columns = [&](size_t rows) {
      const size_t from = open.size() - rows;
      for (const auto& run : runs) {
        if (run.size() != rows) break;
        for (size_t r = 0; r < rows; ++r) {
          out[open[from + r]].cells.push_back(lines[run[r]].cells[0]);
        }
        ++used_runs;
      }
    };
    if (first == 1 && adjacent && open_in_block >= 1) {
      // "Net" with "£325.00" on the next line.
      out[open.back()].cells.push_back(lines[i].cells[0]);
      used_runs = 1;
    } else if (first > 1 && open_in_block == first) {
      as_columns(first);
    } else if (open.size() == first) {
      as_columns(first);
    } else if (runs.size() > 1 && open.size() == all) {
      // One column broken over blank lines.
      size_t r = 0;
      for (const auto& run : runs) {
        for (size_t index : run) out[open[r++]].cells.push_back(lines[index].cells[0]);
      }
      used_runs = runs.size();
    }
    // Values that could not be placed stay rows of their own.
    const size_t placed_until = used_runs == runs.size() ? j : runs[used_runs].front();
    if (used_runs == 0) {
      out.push_back(std::move(lines[i]));
      ++i;
    } else {
      i = placed_until;
    }
  }
  return out;
}

// A label that waits for its value: "Invoice No:", "Due date:".
bool is_label_row(const Row& row) {
  return row.cells.size() == 1 && row.cells[0].size() > 1 && row.cells[0].back() == ':' &&
         words_of(row.cells[0]).size() <= 4;
}

// Poppler gives a block of labels ("Invoice No:", "Date:") and the block of
// their values beside it one after the other; each label gets its value back.
std::vector<Row> pair_label_columns(std::vector<Row> lines) {
  for (size_t i = 0; i < lines.size();) {
    size_t labels = 0;
    while (i + labels < lines.size() && is_label_row(lines[i + labels]) &&
           (labels == 0 || !lines[i + labels].blank_before) &&
           lines[i + labels].page == lines[i].page) {
      ++labels;
    }
    const size_t values = i + labels;
    if (labels < 2 || values >= lines.size() || !lines[values].blank_before) {
      i += std::max<size_t>(labels, 1);
      continue;
    }
    size_t count = 0;
    while (values + count < lines.size() && lines[values + count].cells.size() == 1 &&
           !is_label_row(lines[values + count]) &&
           (count == 0 || !lines[values + count].blank_before) &&
           lines[values + count].page == lines[i].page) {
      ++count;
    }
    const bool block_ends = values + count == lines.size() || lines[values + count].blank_before;
    if (count != labels || !block_ends) {
      i = values;
      continue;
    }
    for (size_t k = 0; k < labels; ++k) lines[i + k].cells.push_back(lines[values + k].cells[0]);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(values),
                lines.begin() + static_cast<std::ptrdiff_t>(values + count));
    i = values;
  }
  return lines;
}

// An invoice is a few pages long. A long document uploaded as one (a manual)
// is judged, and read, on its opening pages only, so that it costs no more
// than an invoice would.
constexpr size_t kPagesRead = 12;

}  // namespace

bool row_has_money(const Row& row) {
  return std::any_of(row.cells.begin(), row.cells.end(),
                     [](const std::string& cell) { return !find_money(cell).empty(); });
}

// A row of column headings: "Description | Qty | Unit price | Amount". A
// totals label such as "Total", "Net" or "Total GBP" is not one.
bool is_header_row(const Row& row) {
  std::vector<std::string> words = words_of(row.text());
  if (words.empty() || words.size() > 10) return false;
  int columns = 0;
  for (const std::string& word : words) {
    if (column_word(word)) {
      ++columns;
    } else if (!qualifier_word(word)) {
      return false;
    }
  }
  static const std::regex totals(R"(\btotal\b)", kIcase);
  return columns >= (search(row.text(), totals) ? 2 : 1);
}

std::vector<Row> rows_of(const std::vector<docs::ExtractedPage>& pages) {
  std::vector<Row> lines;
  for (size_t p = 0; p < pages.size() && p < kPagesRead; ++p) {
    const docs::ExtractedPage& page = pages[p];
    bool blank = true;
    size_t start = 0;
    const std::string& text = page.text;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      Row row;
      row.cells = split_cells(text.substr(start, end - start));
      row.page = page.number;
      row.ocr = page.ocr;
      if (page.ocr) {
        for (std::string& cell : row.cells) cell = strip_specks(cell);
        std::erase_if(row.cells, [](const std::string& cell) { return cell.empty(); });
      }
      if (row.cells.empty()) {
        blank = true;
      } else {
        row.blank_before = blank;
        blank = false;
        lines.push_back(std::move(row));
      }
      start = end + 1;
    }
  }
  return rebuild_rows(pair_label_columns(std::move(lines)));
}

}  // namespace keelory::server::maintenance::invoices
