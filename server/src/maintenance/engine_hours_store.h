#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "maintenance/schedule.h"
#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server::maintenance {

// The engine readings belong to when none is named. Readings name their
// engine so that a boat with two can follow; the app shows one today.
inline constexpr const char* kMainEngine = "main";

// One reading of an engine's hour meter, as the user recorded it: in the
// Engine hours box, or with a completion or a manual entry of work done.
struct EngineHoursEntry {
  std::int64_t id = 0;
  std::string engine = kMainEngine;
  CalendarDate date;
  double hours = 0;
  // The first reading of a meter fitted in place of the last one: it may
  // read less than the readings before it.
  bool new_meter = false;
};

nlohmann::json to_json(const EngineHoursEntry& entry);

// Every read and write is keyed by the owner's `sub`.
class EngineHoursStore {
 public:
  explicit EngineHoursStore(DataFolder& folder) : folder_(folder) {}

  // Why `entry` cannot be recorded, in words for the user; empty when it
  // can. A meter does not run backwards: a reading less than one of an
  // earlier day (or more than one of a later day) of the same meter is
  // refused, unless it starts a new meter. Nor is a day after today read.
  std::string refusal(const std::string& user_sub, const EngineHoursEntry& entry) const;
  // Records `entry` (checked with refusal() first).
  EngineHoursEntry add(const std::string& user_sub, EngineHoursEntry entry);
  // Every engine's readings, newest first.
  std::vector<EngineHoursEntry> list(const std::string& user_sub) const;
  // One engine's readings, oldest first, as the schedule reads them.
  std::vector<EngineHoursReading> readings(const std::string& user_sub,
                                           const std::string& engine = kMainEngine) const;

 private:
  DataFolder& folder_;
};

// The readings table is the maintenance module's first; these steps give its
// rows their engine and the mark of a new meter.
std::vector<Migration> engine_hours_migrations();

}  // namespace keelory::server::maintenance
