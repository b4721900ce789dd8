#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace keelory::server::maintenance {

// Whether work already done (`done`: what a history record says, its task and
// summary and its invoice's description and parts) is the work a task names
// (`task`, e.g. "Change engine oil and filter"), so that the task counts from
// it. It is when
// - the kind of work agrees: the task names none, or the record names the
//   same kind ("changed" for "Change", "replaced" for "Renew"); a part
//   replaced counts as inspected too;
// - the record names what the task is done to: all the task's words among
//   the record's, or one item of the record ("oil", "filter", "impeller" of
//   "Oil, filter and impeller changed") whose words are all the task's and
//   name its head ("impeller" for "raw-water pump impeller", but "oil" is not
//   "oil level");
// - the equipment agrees: either names none or one of the form's systems
//   ("Propulsion" ...), or the two share a word.
bool did_the_work(std::string_view task, const std::optional<std::string>& task_equipment,
                  std::string_view done, const std::optional<std::string>& done_equipment);

}  // namespace keelory::server::maintenance
