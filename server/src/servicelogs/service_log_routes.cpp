#include "servicelogs/service_log_routes.h"

#include <algorithm>
#include <ctime>
#include <regex>

#include "core/calendar_date.h"
#include "core/http_error.h"
#include "core/text.h"
#include "core/time_text.h"

namespace keelory::server {
namespace {

std::string required_text(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  if (found == body.end() || !found->is_string()) {
    throw unprocessable(std::string(name) + " is required and must be text");
  }
  return found->get<std::string>();
}

// A date ("2024-09-03") or date-time ("2024-09-03T07:05:09Z", offsets and
// fractions allowed) on a day the calendar has; absent, null or empty means
// "now" when creating.
std::optional<std::string> optional_date(const nlohmann::json& body) {
  const auto found = body.find("date");
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw unprocessable("date must be an ISO 8601 date or date-time");
  const auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  static const std::regex time_of_day(
      R"(([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?)?)");
  const std::string_view day = std::string_view(text).substr(0, 10);
  if (!parse_calendar_date(day) ||
      !std::regex_match(text.begin() + day.size(), text.end(), time_of_day))
    throw unprocessable("date must be an ISO 8601 date or date-time");
  return text;
}

// A log says at least which system was serviced and what was done; the
// technician may be left empty.
ServiceLogEntry entry_from(const nlohmann::json& body) {
  ServiceLogEntry entry;
  entry.system = required_text(body, "system");
  entry.technician = required_text(body, "technician");
  entry.details = required_text(body, "details");
  if (trim(entry.system).empty() || trim(entry.details).empty()) {
    throw unprocessable("A service log needs at least a system and details.");
  }
  return entry;
}

// Work logged has happened. A date-time is judged by its calendar day as
// written, against this machine's today (or UTC's, when that is already
// tomorrow), so a log made just after midnight somewhere is never refused.
void refuse_future(const std::string& date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char today[16];
  std::strftime(today, sizeof today, "%Y-%m-%d", &local);
  const std::string latest = std::max(std::string(today), iso8601_now().substr(0, 10));
  if (date.substr(0, 10) > latest) throw unprocessable("The service date cannot be in the future.");
}

}  // namespace

void add_service_log_routes(Router& router, ServiceLogStore& store, RecordDescriber describe) {
  // The wire form of one log or a list of them.
  const auto answer = [describe](const Request& request, nlohmann::json records, int status = 200) {
    describe_records(describe, request.user_sub, records);
    return Response::json(records, status);
  };
  router.add("GET", "/service-logs", Access::user, [&store, answer](const Request& request) {
    auto list = nlohmann::json::array();
    for (const auto& entry : store.list(request.user_sub))
      list.push_back(to_service_log_json(entry));
    return answer(request, std::move(list));
  });
  router.add("POST", "/service-logs", Access::user, [&store, answer](const Request& request) {
    const auto body = request.json_body();
    ServiceLogEntry entry = entry_from(body);
    entry.date = optional_date(body).value_or(iso8601_now());
    refuse_future(entry.date);
    return answer(request, to_service_log_json(store.create(request.user_sub, entry)), 201);
  });
  router.add("GET", "/service-logs/{id}", Access::user, [&store, answer](const Request& request) {
    const auto entry = store.find(request.user_sub, request.id_param("id"));
    if (!entry) throw not_found("Service log not found");
    return answer(request, to_service_log_json(*entry));
  });
  router.add("PUT", "/service-logs/{id}", Access::user, [&store, answer](const Request& request) {
    const auto existing = store.find(request.user_sub, request.id_param("id"));
    if (!existing) throw not_found("Service log not found");
    const auto body = request.json_body();
    ServiceLogEntry entry = entry_from(body);
    entry.id = existing->id;
    entry.date = optional_date(body).value_or(existing->date);
    refuse_future(entry.date);
    if (!store.update(request.user_sub, entry)) throw not_found("Service log not found");
    return answer(request, to_service_log_json(entry));
  });
  router.add("DELETE", "/service-logs/{id}", Access::user, [&store](const Request& request) {
    if (!store.remove(request.user_sub, request.id_param("id"))) {
      throw not_found("Service log not found");
    }
    return Response::json({{"detail", "Service log deleted"}});
  });
}

}  // namespace keelory::server
