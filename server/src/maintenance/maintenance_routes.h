#pragma once

#include <cstddef>

#include "documents/document_store.h"
#include "http/record_describer.h"
#include "http/router.h"
#include "indexing/indexing_queue.h"
#include "maintenance/engine_hours_store.h"
#include "maintenance/maintenance_store.h"

namespace keelory::server::maintenance {

// Every /maintenance/... path: invoice upload and download, the history and
// manual entries, drafts and their review, the schedule and its calendar, the
// engine-hours readings (which work done may bring, and which date tasks). An
// invoice upload answers with the fields read from its text, so it waits for
// `indexing` to read it (ahead of the library's documents). The records and
// calendar events answered go through `describe`.
void add_maintenance_routes(Router& router, MaintenanceStore& store, EngineHoursStore& hours,
                            DocumentStore& documents, indexing::IndexingQueue& indexing,
                            std::size_t max_upload_bytes, RecordDescriber describe = {});

}  // namespace keelory::server::maintenance
