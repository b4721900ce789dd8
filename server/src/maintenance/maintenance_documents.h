#pragma once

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

  void on_text(const StoredDocument& document, const docs::ExtractionResult& text) override;
  void on_stored(const StoredDocument&) override {}
  void on_deleted(const StoredDocument& document) override;

 private:
  void draft_tasks(const StoredDocument& manual, const docs::ExtractionResult& text);
  void read_invoice(const StoredDocument& invoice, const docs::ExtractionResult& text);

  MaintenanceStore& store_;
};

// The source of invoices stored as documents.
inline constexpr const char* kInvoiceSource = "maintenance";

}  // namespace keelory::server::maintenance
