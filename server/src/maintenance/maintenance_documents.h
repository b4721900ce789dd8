#pragma once

#include <functional>

#include "documents/document_events.h"
#include "maintenance/maintenance_store.h"
#include "search/document_indexer.h"

namespace keelory::server::maintenance {

// Follows the user's documents as their text is read: a library document's
// service intervals become draft tasks (once per finding, however often the
// manual is uploaded again); an uploaded invoice has its fields read, and a
// file that is no invoice is refused. A deleted document takes its drafts
// that were not accepted, and an invoice its fields.
class MaintenanceDocuments : public search::DocumentTextEvents, public DocumentEvents {
 public:
  explicit MaintenanceDocuments(MaintenanceStore& store) : store_(store) {}

  // Says which documents are copies of one stored first elsewhere (another
  // desktop, the cloud): tasks are drafted only where a manual was first
  // stored, and its drafts reach the copies by sync, so they never multiply.
  // Set once, before any document's text is read.
  void set_copy_check(std::function<bool(const StoredDocument&)> is_copy) {
    is_copy_ = std::move(is_copy);
  }

  void on_text(const StoredDocument& document, const docs::ExtractionResult& text) override;
  void on_stored(const StoredDocument&) override {}
  void on_deleted(const StoredDocument& document) override;

 private:
  void draft_tasks(const StoredDocument& manual, const docs::ExtractionResult& text);
  void read_invoice(const StoredDocument& invoice, const docs::ExtractionResult& text);

  MaintenanceStore& store_;
  std::function<bool(const StoredDocument&)> is_copy_;
};

// The source of invoices stored as documents.
inline constexpr const char* kInvoiceSource = "maintenance";

}  // namespace keelory::server::maintenance
