#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::maintenance {

// What an invoice says, as far as it can be read. A field that cannot be read
// with confidence stays empty: it is never guessed.
struct InvoiceFields {
  std::optional<std::string> supplier;             // who issued the invoice
  std::optional<std::string> invoice_number;       // e.g. "INV-2026-0412"
  std::optional<std::string> date;                 // the invoice date, "yyyy-MM-dd"
  std::vector<std::string> parts_used;             // parts and other items as written, not labour
  std::optional<double> total_cost;                // the grand total (not a subtotal or the VAT)
  std::optional<std::string> service_description;  // what the invoice says was done
  // The system the work was on, as the add form names systems ("Propulsion",
  // "Electrical", "HVAC", "Navigation", "Plumbing", "Safety"), when the work
  // done and the items say it plainly.
  std::optional<std::string> system;

  // ExtractedInvoiceFields on the wire: only the fields that were read
  // (`parts_used` only when not empty).
  nlohmann::json to_json() const;
};

// Reads the fields from an invoice's extracted text (pages in order). Dates
// are read in the forms invoices use (03/04/2026 read day first, as in the
// UK; 3 April 2026; 2026-04-03; Apr 3, 2026; 3rd April 2026); amounts with
// £, €, $ or a currency code and thousands separators.
InvoiceFields read_invoice_fields(const std::vector<docs::ExtractedPage>& pages);

// Whether the text reads as an invoice, receipt or bill at all (a word such
// as "invoice" or "receipt", or an amount due / total with a number). A
// manual or a letter is not.
bool looks_like_invoice(const std::vector<docs::ExtractedPage>& pages);

}  // namespace keelory::server::maintenance
