/*
 * Turns a POST body into an engine-hours reading, checks it against the user's earlier readings,
 * stores it and, for the main engine, dates the hours tasks again from that engine's readings; GET
 * lists the stored readings. Both route lambdas capture the EngineHoursStore and MaintenanceStore
 * by reference, so the stores must outlive the router. The body is parsed and validated in full
 * before any store is touched, so a malformed request never reaches the database.
 */
#include "maintenance/engine_hours_routes.h"

#include <cmath>

#include "core/http_error.h"
#include "maintenance/task_schedule.h"

namespace keelory::server::maintenance {
namespace {

constexpr double kMaxEngineHours = 1e6;
constexpr std::size_t kMaxEngineName = 60;

// Fields are checked in turn and the first bad one throws a 422 through unprocessable(). An absent
// or null optional field keeps EngineHoursEntry's default (the main engine, not a new meter), and
// the date falls back to today.
EngineHoursEntry entry_from(const nlohmann::json& body) {
  EngineHoursEntry entry;
  const auto hours = body.find("hours");
  // isfinite() refuses NaN and infinity. Both bounds are inclusive, so 0 and 1000000 pass and
  // 1000000.5 is refused.
  if (hours == body.end() || !hours->is_number() || !std::isfinite(hours->get<double>()) ||
      hours->get<double>() < 0 || hours->get<double>() > kMaxEngineHours) {
    throw unprocessable("hours: give the meter reading, a number from 0 to 1000000");
  }
  entry.hours = hours->get<double>();
  entry.date = local_today();
  if (const auto date = body.find("date"); date != body.end() && !date->is_null()) {
    // A date that is not a string, such as a number, gets the same message as an unparsable
    // string.
    const auto parsed =
        date->is_string() ? parse_calendar_date(date->get<std::string>()) : std::nullopt;
    if (!parsed) throw unprocessable("date must be a calendar date written yyyy-MM-dd");
    entry.date = *parsed;
  }
  if (const auto engine = body.find("engine"); engine != body.end() && !engine->is_null()) {
    // The length limit is applied to size(), the string's byte length.
    if (!engine->is_string() || engine->get<std::string>().empty() ||
        engine->get<std::string>().size() > kMaxEngineName) {
      throw unprocessable("engine must be a name of 1 to 60 characters");
    }
    entry.engine = engine->get<std::string>();
  }
  if (const auto fresh = body.find("new_meter"); fresh != body.end() && !fresh->is_null()) {
    if (!fresh->is_boolean()) throw unprocessable("new_meter must be true or false");
    entry.new_meter = fresh->get<bool>();
  }
  return entry;
}

}  // namespace

void check_reading(const EngineHoursStore& hours, const std::string& user_sub,
                   const EngineHoursEntry& entry) {
  // An empty refusal means the reading is accepted; any other text becomes the 422's detail.
  if (auto why = hours.refusal(user_sub, entry); !why.empty()) throw unprocessable(std::move(why));
}

EngineHoursEntry record_reading(EngineHoursStore& hours, MaintenanceStore& store,
                                const std::string& user_sub, const EngineHoursEntry& entry) {
  // Checking before add() keeps a refused reading from being written at all.
  check_reading(hours, user_sub, entry);
  auto recorded = hours.add(user_sub, entry);
  // Only main-engine readings date the tasks again; readings of other engines are stored but
  // change no schedule. The readings are read back after the insert, so the new one is included.
  if (entry.engine == kMainEngine) {
    redate_hours_tasks(store, user_sub, hours.readings(user_sub, kMainEngine));
  }
  return recorded;
}

void add_engine_hours_routes(Router& router, EngineHoursStore& hours, MaintenanceStore& store) {
  router.add("GET", "/maintenance/engine-hours", Access::user, [&hours](const Request& request) {
    auto list = nlohmann::json::array();
    for (const auto& entry : hours.list(request.user_sub)) list.push_back(to_json(entry));
    return Response::json(list);
  });
  router.add("POST", "/maintenance/engine-hours", Access::user,
             [&hours, &store](const Request& request) {
               const auto entry = entry_from(request.json_body());
               // Answers 201 with the stored entry, which now carries its database id.
               return Response::json(
                   to_json(record_reading(hours, store, request.user_sub, entry)), 201);
             });
}

}  // namespace keelory::server::maintenance
