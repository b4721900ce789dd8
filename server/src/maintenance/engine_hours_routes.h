#pragma once

#include "http/router.h"
#include "maintenance/engine_hours_store.h"
#include "maintenance/maintenance_store.h"

namespace keelory::server::maintenance {

// Records a reading the user gave (in the Engine hours box, or with work
// done) and dates the hours tasks again by it. A refused reading (a meter
// running backwards, a day ahead) throws a 422 with the reason, and nothing
// is written.
EngineHoursEntry record_reading(EngineHoursStore& hours, MaintenanceStore& store,
                                const std::string& user_sub, const EngineHoursEntry& entry);
// The same check alone, for a request that writes more than the reading:
// refused before anything is written.
void check_reading(const EngineHoursStore& hours, const std::string& user_sub,
                   const EngineHoursEntry& entry);

// GET /maintenance/engine-hours (the readings, newest first) and POST
// /maintenance/engine-hours ({"hours", "date" (today when absent),
// "engine" ("main"), "new_meter" (false)}).
void add_engine_hours_routes(Router& router, EngineHoursStore& hours, MaintenanceStore& store);

}  // namespace keelory::server::maintenance
