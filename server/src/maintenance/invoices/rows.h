#pragma once

#include <string>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::maintenance::invoices {

// The extracted text is cut into rows of cells. DOCX tables arrive as cells
// joined by " | ", tabbed text and plain-text receipts keep columns apart by
// tabs or runs of spaces. Poppler's reading order, however, gives a table
// column by column: the descriptions, then (after a blank line) the
// quantities, then the prices; a label and its amount can also land on two
// lines. The rows are put back together by matching each run of bare values
// with the run of text lines it stands beside.

struct Row {
  std::vector<std::string> cells;
  int page = 0;
  bool blank_before = false;  // a blank line (or a new page) separates it from the row above
  bool ocr = false;           // recognised from a page image

  std::string text() const {
    std::string out;
    for (const std::string& cell : cells) {
      if (!out.empty()) out += ' ';
      out += cell;
    }
    return out;
  }
};

bool row_has_money(const Row& row);

// A row of column headings: "Description | Qty | Unit price | Amount". A
// totals label such as "Total", "Net" or "Total GBP" is not one.
bool is_header_row(const Row& row);

// The rows of the pages an invoice is read on, put back together.
std::vector<Row> rows_of(const std::vector<docs::ExtractedPage>& pages);

}  // namespace keelory::server::maintenance::invoices
