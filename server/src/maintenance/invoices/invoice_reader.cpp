/*
 * Reads invoice fields from extracted pages: the pages are split into rows once, and each finder
 * reads the same rows. Items and a total read by OCR are kept only when the invoice's own sums
 * agree with them. The system is worked out last, from the description and parts already found.
 * looks_like_invoice reuses the number, total and date finders to decide whether the text is an
 * invoice at all.
 */
#include "maintenance/invoice_reader.h"

#include <algorithm>

#include "maintenance/invoices/figure_checks.h"
#include "maintenance/invoices/invoice_date.h"
#include "maintenance/invoices/invoice_number.h"
#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/items.h"
#include "maintenance/invoices/labour_and_system.h"
#include "maintenance/invoices/ocr_specks.h"
#include "maintenance/invoices/rows.h"
#include "maintenance/invoices/supplier.h"
#include "maintenance/invoices/totals.h"
#include "maintenance/invoices/work_description.h"

namespace keelory::server::maintenance {

using namespace invoices;

nlohmann::json InvoiceFields::to_json() const {
  nlohmann::json out = nlohmann::json::object();
  if (supplier) out["supplier"] = *supplier;
  if (invoice_number) out["invoice_number"] = *invoice_number;
  if (date) out["date"] = *date;
  // Fields that were not read are left out, rather than sent as null or empty.
  if (!parts_used.empty()) out["parts_used"] = parts_used;
  if (total_cost) out["total_cost"] = *total_cost;
  if (service_description) out["service_description"] = *service_description;
  if (system) out["system"] = *system;
  return out;
}

InvoiceFields read_invoice_fields(const std::vector<docs::ExtractedPage>& pages) {
  const std::vector<Row> rows = rows_of(pages);
  InvoiceFields fields;
  fields.supplier = find_supplier(rows);
  fields.invoice_number = find_invoice_number(rows);
  fields.date = find_date(rows);
  const std::vector<Item> items = find_items(rows);
  const std::optional<Total> total = find_total(rows);
  const Sums sums = sums_of(rows);
  const bool items_by_ocr =
      std::any_of(items.begin(), items.end(), [](const Item& item) { return item.ocr; });
  const bool items_clean = std::none_of(items.begin(), items.end(), [](const Item& item) {
    return item.ocr && has_ocr_specks(item.text);
  });
  // The item list is kept or dropped whole: one specked OCR item, or OCR items that do not add up,
  // drops every part.
  if (!items_by_ocr || (items_clean && items_add_up(items, sums, total))) {
    // Labour stays among the items for the sums above, but is no part.
    for (const Item& item : items) {
      if (!is_labour(item.text)) fields.parts_used.push_back(item.text);
    }
  }
  // A total from a row not read by OCR is taken as printed.
  if (total && (!rows[total->row].ocr || total_adds_up(*total, sums, items))) {
    fields.total_cost = total->amount;
  }
  fields.service_description = find_description(rows);
  // This needs the description and parts above, so it must come after them.
  fields.system = find_system(fields.service_description, fields.parts_used);
  return fields;
}

bool looks_like_invoice(const std::vector<docs::ExtractedPage>& pages) {
  const std::vector<Row> rows = rows_of(pages);
  bool titled = false;
  bool quoted = false;
  bool money = false;
  for (const Row& row : rows) {
    const std::string text = row.text();
    const std::string lowered = to_lower(text);
    if (mentions(lowered, {"invoice", "receipt", "bill", "facture"}) &&
        (is_title(text) || starts_customer_block(text))) {
      titled = true;
    }
    quoted = quoted || (row.cells.size() == 1 && words_of(text).size() <= 3 &&
                        mentions(lowered, {"quotation", "quote", "estimate"}));
    money = money || row_has_money(row);
  }
  // A short single-cell quote or estimate line with no invoice title rules the text out.
  if (quoted && !titled) return false;
  const bool numbered = find_invoice_number(rows).has_value();
  const bool total = find_total(rows).has_value();
  // A recognised total is enough by itself. Otherwise a title or an invoice number must come with
  // money or a date.
  return ((titled || numbered) && (money || find_date(rows).has_value())) || total;
}

}  // namespace keelory::server::maintenance
