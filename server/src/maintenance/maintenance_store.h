#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "maintenance/schedule.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::maintenance {

// Where a record stands. Drafts come from manuals and wait for review;
// confirmed tasks are the schedule; completed records are the history (work
// done, from a completion or a manual entry).
inline constexpr const char* kDraft = "draft";
inline constexpr const char* kConfirmed = "confirmed";
inline constexpr const char* kCompleted = "completed";

// One row of `maintenance_records`; the same shape serves drafts, tasks and
// history, as the wire record does.
struct MaintenanceRecord {
  std::int64_t id = 0;
  std::string status;
  std::string task;
  std::string summary;
  std::string interval;
  std::optional<std::string> equipment;
  std::optional<std::string> technician;
  std::optional<double> cost;
  std::optional<std::string> invoice_filename;
  // The manual a draft or task was read from, or the invoice of a history record.
  std::optional<std::int64_t> document_id;
  std::optional<std::string> document_filename;
  std::optional<int> page_number;
  std::optional<std::string> last_completed_date;  // ISO 8601 date or date-time
  std::optional<std::string> next_due_date;        // yyyy-MM-dd
  std::string upload_date;                         // ISO 8601 UTC, when the record was made
  std::optional<double> engine_hours;              // meter reading when the work was done
  std::optional<std::int64_t> task_id;             // history: the task it completed
  std::string fingerprint;    // drafts from manuals: what was found, so re-reading adds nothing
  std::string schedule_note;  // how the next due date was decided, when not by the calendar
  // Tasks with an hours interval: the engine-hours reading they are due at.
  std::optional<double> due_hours;
  // Tasks: the day their interval counts from (done, or accepted), kept so
  // that a new engine-hours reading can date them again; none once the user
  // chose the due date.
  std::optional<std::string> schedule_from;  // yyyy-MM-dd
};

// The wire form (MaintenanceTask): `summary` carries the schedule note.
nlohmann::json to_task_json(const MaintenanceRecord& record);

// Every read and write is keyed by the owner's `sub`: another user's record is
// simply not found.
class MaintenanceStore {
 public:
  explicit MaintenanceStore(DataFolder& folder) : folder_(folder) {}

  // Drafts and tasks in the order they were made (tasks: next due first);
  // history newest first.
  std::vector<MaintenanceRecord> list(const std::string& user_sub, const std::string& status) const;
  std::optional<MaintenanceRecord> find(const std::string& user_sub, std::int64_t id) const;
  MaintenanceRecord insert(const std::string& user_sub, MaintenanceRecord record);
  // Replaces every field but the id; false when the user has no such record.
  bool update(const std::string& user_sub, const MaintenanceRecord& record);
  bool remove(const std::string& user_sub, std::int64_t id);

  // Adds the drafts whose fingerprint the user has on no draft or task yet,
  // in one transaction. Returns how many were added.
  int add_drafts(const std::string& user_sub, const std::vector<MaintenanceRecord>& drafts);
  // A deleted document takes its drafts with it; what was accepted stays.
  void remove_drafts_of(const std::string& user_sub, std::int64_t document_id);

  // Writes the history record and the task moved on, together.
  MaintenanceRecord complete(const std::string& user_sub, const MaintenanceRecord& task,
                             MaintenanceRecord history);

  // The fields read off an uploaded invoice, kept with its document.
  void save_invoice_fields(const std::string& user_sub, std::int64_t document_id,
                           const nlohmann::json& fields);
  std::optional<nlohmann::json> invoice_fields(const std::string& user_sub,
                                               std::int64_t document_id) const;
  // A deleted invoice: its fields go, and records stop naming it.
  void forget_invoice(const std::string& user_sub, std::int64_t document_id);
  // How many history records name this invoice.
  int records_naming_invoice(const std::string& user_sub,
                             const std::string& invoice_filename) const;

 private:
  DataFolder& folder_;
};

std::vector<Migration> maintenance_migrations();

}  // namespace keelory::server::maintenance
