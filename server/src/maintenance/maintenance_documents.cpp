#include "maintenance/maintenance_documents.h"

#include <algorithm>

#include "core/http_error.h"
#include "core/server_log.h"
#include "core/text.h"
#include "core/time_text.h"
#include "docs/table_cells.h"
#include "docs/uncertain_text.h"
#include "maintenance/interval_finder.h"
#include "maintenance/invoice_reader.h"

namespace keelory::server::maintenance {
namespace {

// The same finding reads the same however the manual was filed: its sentence
// (spacing and case aside) and its interval.
std::string fingerprint_of(const IntervalFinding& finding) {
  std::string words;
  for (char c : to_lower(finding.sentence)) {
    if (is_alnum(c)) {
      words += c;
    } else if (!words.empty() && words.back() != ' ') {
      words += ' ';
    }
  }
  return words + "|" + finding.interval.to_text();
}

// A section heading names the equipment ("Raw-water pump", "3.2 Fuel
// filters") unless it only names the kind of section ("Maintenance
// schedule"); then the system the manual was filed under does.
std::optional<std::string> equipment_for(const std::string& heading,
                                         const std::string& system_tag) {
  std::string_view name = heading;
  while (!name.empty() && (is_digit(name.front()) || name.front() == '.' || name.front() == ' ' ||
                           name.front() == ')')) {
    name.remove_prefix(1);
  }
  static const char* const kSectionWords[] = {
      "maintenance",   "service",  "servicing",       "schedule", "interval", "chapter",  "section",
      "table",         "contents", "introduction",    "general",  "routine",  "periodic", "care",
      "specification", "warranty", "troubleshooting", "appendix", "page"};
  const std::string l = to_lower(name);
  bool generic = name.empty() || name.size() > 60;
  for (const char* word : kSectionWords) {
    if (l.find(word) != std::string::npos) generic = true;
  }
  if (!generic) return std::string(name);
  if (!system_tag.empty()) return system_tag;
  return std::nullopt;
}

// A table row quoted from a PDF keeps its column gaps; shown as a summary it
// reads better with its cells set apart as extraction writes a table's.
std::string readable_sentence(const std::string& sentence) {
  std::string out;
  size_t gap = 0;
  for (char c : sentence) {
    if (c == ' ' || c == '\t') {
      gap += c == '\t' ? 3 : 1;
      continue;
    }
    if (gap > 0 && !out.empty()) out += gap >= 3 ? docs::kCellSeparator : " ";
    gap = 0;
    out += c;
  }
  return out;
}

}  // namespace

void MaintenanceDocuments::on_text(const StoredDocument& document,
                                   const docs::ExtractionResult& text) {
  if (document.source == kInvoiceSource) {
    read_invoice(document, text);
    return;
  }
  // Drafts are a help beside the manual, not a condition of keeping it: a
  // failure here is logged and the upload stands.
  try {
    if (is_copy_ && is_copy_(document)) return;
    draft_tasks(document, text);
  } catch (const std::exception& error) {
    log_line("drafting maintenance tasks from a document failed: " + loggable_reason(error));
  }
}

void MaintenanceDocuments::draft_tasks(const StoredDocument& manual,
                                       const docs::ExtractionResult& text) {
  std::vector<MaintenanceRecord> drafts;
  const std::string now = iso8601_now();
  // A task stated in the prose and again in the service table is drafted once.
  for (const auto& finding : one_per_task(find_service_intervals(text.pages))) {
    MaintenanceRecord draft;
    draft.status = kDraft;
    draft.task = finding.task;
    draft.summary = readable_sentence(finding.sentence);
    // A scan misread ("500" for "300") would make a wrong task: say so, so
    // that the owner checks it against the page before accepting it.
    const auto page = std::find_if(text.pages.begin(), text.pages.end(),
                                   [&](const auto& p) { return p.number == finding.page; });
    if (page != text.pages.end() && docs::holds_uncertain_words(page->words, finding.sentence)) {
      draft.summary +=
          " (Read from a scanned page whose text is uncertain: check it against page " +
          std::to_string(finding.page) + " before accepting.)";
    }
    draft.interval = finding.interval.to_text();
    draft.equipment = equipment_for(finding.heading, manual.system_tag);
    draft.document_id = manual.id;
    draft.document_filename = manual.filename;
    draft.page_number = finding.page;
    draft.upload_date = now;
    draft.fingerprint = fingerprint_of(finding);
    drafts.push_back(std::move(draft));
  }
  if (!drafts.empty()) store_.add_drafts(manual.user_sub, drafts);
}

void MaintenanceDocuments::read_invoice(const StoredDocument& invoice,
                                        const docs::ExtractionResult& text) {
  if (text.pages.empty()) {
    throw unprocessable("The invoice's text could not be read" +
                        (text.detail.empty() ? std::string(".") : ": " + text.detail));
  }
  if (!looks_like_invoice(text.pages)) {
    throw unprocessable(
        "This file does not look like an invoice or receipt (no invoice number, total or amount "
        "due was found). Upload manuals on the Documents page.");
  }
  store_.save_invoice_fields(invoice.user_sub, invoice.id,
                             read_invoice_fields(text.pages).to_json());
}

void MaintenanceDocuments::on_deleted(const StoredDocument& document) {
  if (document.source == kInvoiceSource) {
    store_.forget_invoice(document.user_sub, document.id);
  } else {
    store_.remove_drafts_of(document.user_sub, document.id);
  }
}

}  // namespace keelory::server::maintenance
