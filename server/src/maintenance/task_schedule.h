#pragma once

#include <optional>
#include <string>
#include <vector>

#include "maintenance/maintenance_store.h"
#include "maintenance/schedule.h"

namespace keelory::server::maintenance {

// Dates a task by the scheduling rule (next_due): sets its next_due_date,
// due_hours and schedule_note, and keeps what they were counted from
// (schedule_from, and engine_hours when `hours_at_from` is known) so that
// later readings can date it again. `from` is the day the work was done (a
// completion, or earlier work found in the history) or the task accepted;
// `hours_at_from` the meter reading of that work, when one was recorded.
// `readings`: the engine's readings (EngineHoursStore::readings).
void schedule_task(MaintenanceRecord& task, CalendarDate from,
                   std::optional<double> hours_at_from,
                   const std::vector<EngineHoursReading>& readings);

// After a new reading: every task of the user whose interval counts hours
// and whose date the user did not choose is dated again from what it counts
// from. Returns how many tasks changed.
int redate_hours_tasks(MaintenanceStore& store, const std::string& user_sub,
                       const std::vector<EngineHoursReading>& readings);

}  // namespace keelory::server::maintenance
