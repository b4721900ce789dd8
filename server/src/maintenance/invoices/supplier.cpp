#include "maintenance/invoices/supplier.h"

#include <set>

#include "maintenance/invoices/dates.h"
#include "maintenance/invoices/invoice_number.h"
#include "maintenance/invoices/invoice_text.h"
#include "maintenance/invoices/money.h"
#include "maintenance/invoices/ocr_specks.h"

namespace keelory::server::maintenance::invoices {

namespace {

bool has_company_suffix(const std::string& text) {
  static const std::regex re(
      R"(\b(ltd|limited|llc|l\.l\.c|inc|incorporated|plc|llp|gmbh|sarl|sas|s\.a|b\.v|bv|pty|co|company|corp|corporation)\b\.?\s*$)",
      kIcase);
  return std::regex_search(text, re);
}

// Whether a line reads as the name of a business, as a letterhead opens.
bool name_like(const std::string& text) {
  if (text.size() < 3 || text.size() > 60) return false;
  if (is_title(text)) return false;
  if (text.find(':') != std::string::npos || text.find('@') != std::string::npos) return false;
  static const std::regex web(R"(www\.|https?:|\.(com|co\.uk|net|org)\b|^page\s+\d)", kIcase);
  if (search(text, web)) return false;
  if (!find_money(text).empty() || !find_dates(text).empty()) return false;
  const bool suffix = has_company_suffix(text);
  if (!suffix && (has_digit(text) || text.find(',') != std::string::npos)) return false;
  const std::vector<std::string> words = words_of(text);
  // One word alone is as often the town of the address as a business.
  if (words.size() > 7 || (words.size() < 2 && !suffix)) return false;
  static const std::regex street(
      R"(\b(street|st|road|rd|lane|ln|avenue|ave|drive|close|crescent|terrace|parade|boulevard|blvd|estate|park|way)\.?$)",
      kIcase);
  if (!suffix && search(text, street)) return false;
  // Names are written in capitals or with each word capitalised; a heading
  // such as "Services rendered" is not.
  static const std::set<std::string> small_words = {"and", "of",  "the", "de", "du", "la", "le",
                                                    "des", "et",  "for", "on", "at", "by", "van",
                                                    "von", "der", "den", "y",  "e"};
  for (const std::string& word : words) {
    if (is_alpha(word.front()) && is_lower(word.front()) && small_words.count(word) == 0) {
      return false;
    }
  }
  int letters = 0;
  for (char c : text) letters += is_alpha(c) ? 1 : 0;
  return letters * 2 >= static_cast<int>(text.size());
}

// The name in a letterhead line that also carries the title:
// "Harbour Marine Services Ltd - Invoice".
std::string without_title(const std::string& text) {
  for (std::string_view dash : {" - ", " \u2013 ", " | "}) {
    const size_t at = text.find(dash);
    if (at == std::string::npos) continue;
    const std::string left(trim(std::string_view(text).substr(0, at)));
    const std::string right(trim(std::string_view(text).substr(at + dash.size())));
    if (is_title(right)) return left;
    if (is_title(left)) return right;
  }
  return text;
}

// A letterhead name read by OCR, which often ends it with a speck read as a
// full stop and reads "Ltd" as "Lid". A stray letter read before or after the
// name shows as a first or last word that is not capitalised.
std::optional<std::string> ocr_name(std::string text) {
  if (has_ocr_specks(text)) return std::nullopt;
  while (!text.empty() && text.back() == '.') text.pop_back();
  static const std::regex lid(R"(\bLid$)");
  text = std::regex_replace(text, lid, "Ltd");
  const std::vector<std::string> words = words_of(text);
  auto capitalised = [](const std::string& word) {
    return is_upper(word.front()) || is_digit(word.front());
  };
  if (words.empty() || !capitalised(words.front()) || !capitalised(words.back())) {
    return std::nullopt;
  }
  if (!name_like(text)) return std::nullopt;
  return text;
}

}  // namespace

bool is_title(const std::string& text) {
  static const std::set<std::string> words = {
      "invoice", "tax",   "receipt",  "facture", "bill",   "statement", "sales",
      "vat",     "copy",  "original", "/",       "-",      "sale",      "proforma",
      "pro",     "forma", "customer", "service", "repair", "order",     "rechnung",
      "till",    "cash",  "of",       "account", "|",      "\u2013"};
  std::vector<std::string> list = words_of(text);
  return !list.empty() && std::all_of(list.begin(), list.end(), [](const std::string& w) {
    return words.count(to_lower(strip_trailing_punct(w))) > 0;
  });
}

bool starts_customer_block(const std::string& text) {
  static const std::regex re(
      R"(^(bill(ed)?\s+to|invoice(d)?\s+to|sold\s+to|ship(ped)?\s+to|deliver(ed|y)?\s+to|customer|client|account\s+name|to)\b\s*:?)",
      kIcase);
  return std::regex_search(text, re);
}

std::optional<std::string> find_supplier(const std::vector<Row>& rows) {
  static const std::regex labelled(
      R"(^(?:supplier|from|issued\s+by|vendor|seller|sold\s+by|company|payable\s+to|pay\s+to)\s*:\s*(.+)$)",
      kIcase);
  static const std::regex payable(R"(payable\s+to:?\s+(.+?)[.]?$)", kIcase);
  for (const Row& row : rows) {
    for (const std::string& cell : row.cells) {
      if (!mentions(to_lower(cell),
                    {"supplier", "from", "issued", "vendor", "seller", "sold", "company", "pay"})) {
        continue;
      }
      std::smatch m;
      if ((std::regex_search(cell, m, labelled) || std::regex_search(cell, m, payable)) &&
          name_like(std::string(trim(m[1].str())))) {
        return std::string(trim(m[1].str()));
      }
    }
  }
  // The letterhead: the first line near the top that reads as a name,
  // passing over the title and the customer's address block.
  int skip_customer = 0;
  int looked = 0;
  const int first_page = rows.empty() ? 0 : rows.front().page;
  for (const Row& row : rows) {
    if (row.page != first_page || ++looked > 14) break;
    if (row_has_money(row) || is_header_row(row)) break;
    const std::string& first = row.cells.front();
    if (starts_customer_block(first)) {
      skip_customer = 3;
      continue;
    }
    if (skip_customer > 0 && !row.blank_before) {
      --skip_customer;
      continue;
    }
    skip_customer = 0;
    if (row.ocr && looked > 6) break;
    for (const std::string& cell : row.cells) {
      if (row.ocr) {
        if (std::optional<std::string> name = ocr_name(cell)) return name;
      } else if (name_like(without_title(cell))) {
        return without_title(cell);
      }
      if (!is_title(cell)) break;
    }
  }
  return std::nullopt;
}

}  // namespace keelory::server::maintenance::invoices
