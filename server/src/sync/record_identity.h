#pragma once

#include <string_view>

#include "http/record_describer.h"
#include "http/router.h"
#include "store/data_folder.h"

namespace keelory::server::sync {

// The request header a client names the record it acts on with: the
// record's sync_id, which is the same on every copy, while row ids differ
// between this computer and the cloud.
inline constexpr const char* kSyncIdHeader = "x-keelory-sync-id";
inline constexpr const char* kRecordChangedDetail =
    "This record changed while the connection switched. Reload and try again.";

// Record identity on the wire, for documents, maintenance records, service
// logs and chat sessions: the records a client is given carry their
// `sync_id`, and a change or deletion that names its record by
// X-Keelory-Sync-Id lands on that record or on none. A request whose id
// (or session id) names a record with another sync_id (the client read it
// from the other service before the connection switched) is refused with 409
// before anything changes. Without the header, requests act on the id alone,
// as before.
class RecordIdentity {
 public:
  explicit RecordIdentity(DataFolder& folder) : folder_(folder) {}

  // Adds `sync_id` to records of `kind` ("maintenance", "service_logs",
  // "chat_sessions"), found by their "id" (or "session_id").
  RecordDescriber describer(std::string_view kind) const;

  // Puts the check in front of every route that changes or deletes one such
  // record (the list is in record_identity.cpp). The router must hold them all.
  void guard_writes(Router& router) const;

 private:
  DataFolder& folder_;
};

}  // namespace keelory::server::sync
