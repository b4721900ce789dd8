/*
 * Keeps each user's hour-meter readings in engine_hours_readings and decides whether a new reading
 * fits those already recorded. Every query goes through read_all, which returns one user's rows,
 * optionally for one engine, ordered by date and then id. refusal() walks that oldest-first list
 * to find the span of the one physical meter the reading belongs to, bounded by new_meter rows,
 * and looks for a reading that would mean the meter ran backwards. add() inserts without any check
 * of its own.
 */
#include "maintenance/engine_hours_store.h"

namespace keelory::server::maintenance {
namespace {

constexpr const char* kColumns = "id, engine, reading_date, hours, new_meter";

// A null `engine` selects every engine. Ordering by id after date keeps readings of the same day
// in insertion order. A row whose stored date fails to parse is skipped rather than failing the
// whole read.
std::vector<EngineHoursEntry> read_all(DataFolder& folder, const std::string& user_sub,
                                       const std::string* engine, bool newest_first) {
  auto db = folder.connect();
  std::string sql = std::string("SELECT ") + kColumns +
                    " FROM engine_hours_readings WHERE user_sub = ?1" +
                    (engine ? " AND engine = ?2" : "") + " ORDER BY reading_date" +
                    (newest_first ? " DESC, id DESC" : ", id");
  auto query = db.prepare(sql);
  query.bind(1, user_sub);
  if (engine) query.bind(2, *engine);
  std::vector<EngineHoursEntry> entries;
  while (query.step()) {
    const auto date = parse_calendar_date(query.text(2));
    if (!date) continue;
    // The indexes follow kColumns: 0 id, 1 engine, 2 date, 3 hours, 4 new_meter.
    entries.push_back(
        {query.integer(0), query.text(1), *date, query.real(3), query.integer(4) != 0});
  }
  return entries;
}

}  // namespace

std::vector<Migration> engine_hours_migrations() {
  // The new columns get defaults, so existing rows become main-engine readings on their original
  // meter; the index is rebuilt to lead with user and engine.
  return {{"engine_hours", 1,
           "ALTER TABLE engine_hours_readings ADD COLUMN engine TEXT NOT NULL DEFAULT 'main';"
           "ALTER TABLE engine_hours_readings ADD COLUMN new_meter INTEGER NOT NULL DEFAULT 0;"
           "DROP INDEX engine_hours_by_user;"
           "CREATE INDEX engine_hours_by_user"
           " ON engine_hours_readings (user_sub, engine, reading_date);"}};
}

nlohmann::json to_json(const EngineHoursEntry& entry) {
  return {{"id", entry.id},
          {"engine", entry.engine},
          {"date", format_calendar_date(entry.date)},
          {"hours", entry.hours},
          {"new_meter", entry.new_meter}};
}

std::string EngineHoursStore::refusal(const std::string& user_sub,
                                      const EngineHoursEntry& entry) const {
  // Checked before new_meter, so a future date is refused even for a new meter.
  if (entry.date > local_today()) {
    return "The reading's date cannot be in the future: engine hours are read off the meter.";
  }
  if (entry.new_meter) return "";
  // The readings of the meter this one was read on: from the last new meter
  // fitted on or before its day to the next one fitted after.
  const auto all = read_all(folder_, user_sub, &entry.engine, false);
  std::size_t first = 0;
  std::size_t end = all.size();
  // Leaves `first` at the latest new meter fitted on or before the entry's day and `end` at the
  // first fitted after it. Example: new meters on 1 March and 1 June and an entry on 10 April give
  // the rows from 1 March up to, but not including, 1 June. With no new meter, the whole list is
  // used.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].new_meter) continue;
    if (all[i].date <= entry.date) {
      first = i;
    } else {
      end = i;
      break;
    }
  }
  // Name the clashing reading nearest in time (oldest first in `all`): the
  // last higher one before it, else the first lower one after it.
  const EngineHoursEntry* clash = nullptr;
  bool earlier_more = false;
  // Each earlier, higher reading overwrites `clash`, so the last one wins. Once one is found, the
  // later-lower branch is never taken, and that branch keeps only its first hit. Example: 100 h in
  // January, 120 h in February and 90 h in April; an entry of 110 h in March clashes with
  // February's 120 h. A same-day reading counts as earlier, so it clashes only when it is higher.
  for (std::size_t i = first; i < end; ++i) {
    const auto& known = all[i];
    if (known.date <= entry.date && known.hours > entry.hours) {
      clash = &known;
      earlier_more = true;
    } else if (!earlier_more && !clash && known.date > entry.date && known.hours < entry.hours) {
      clash = &known;
    }
  }
  if (clash) {
    return hours_text(entry.hours) + " h on " + format_calendar_date(entry.date) + " is " +
           (earlier_more ? "less" : "more") + " than the " + hours_text(clash->hours) +
           " h recorded on " + format_calendar_date(clash->date) +
           ", and an hour meter does not run backwards. If the meter was replaced, record "
           "this reading as a new meter.";
  }
  return "";
}

EngineHoursEntry EngineHoursStore::add(const std::string& user_sub, EngineHoursEntry entry) {
  auto db = folder_.connect();
  // new_meter is stored as 0 or 1; read_all turns any nonzero value back into true.
  db.prepare(
        "INSERT INTO engine_hours_readings (user_sub, engine, reading_date, hours, new_meter)"
        " VALUES (?1, ?2, ?3, ?4, ?5)")
      .bind(1, user_sub)
      .bind(2, entry.engine)
      .bind(3, format_calendar_date(entry.date))
      .bind(4, entry.hours)
      .bind(5, static_cast<std::int64_t>(entry.new_meter ? 1 : 0))
      .run();
  // Read on the same connection that ran the insert, so it is this row's id.
  entry.id = db.last_insert_id();
  return entry;
}

std::vector<EngineHoursEntry> EngineHoursStore::list(const std::string& user_sub) const {
  return read_all(folder_, user_sub, nullptr, true);
}

std::vector<EngineHoursReading> EngineHoursStore::readings(const std::string& user_sub,
                                                           const std::string& engine) const {
  std::vector<EngineHoursReading> readings;
  // Drops id and engine and keeps the date, the hours and the new-meter mark.
  for (const auto& entry : read_all(folder_, user_sub, &engine, false)) {
    readings.push_back({entry.date, entry.hours, entry.new_meter});
  }
  return readings;
}

}  // namespace keelory::server::maintenance
