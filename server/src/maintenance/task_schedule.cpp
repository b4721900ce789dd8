/*
 * Stores the scheduling rule's result on tasks. schedule_task copies next_due's date (as text),
 * due hours and note onto a task, and records the day and meter reading they were counted from.
 * redate_hours_tasks reruns it from those recorded values over the user's confirmed tasks that
 * count hours, and saves only the tasks whose result changed.
 */
#include "maintenance/task_schedule.h"

namespace keelory::server::maintenance {

void schedule_task(MaintenanceRecord& task, CalendarDate from,
                   std::optional<double> hours_at_from,
                   const std::vector<EngineHoursReading>& readings) {
  const DueDate due = next_due(task.interval, from, readings, hours_at_from);
  task.next_due_date = due.date ? std::optional(format_calendar_date(*due.date)) : std::nullopt;
  task.due_hours = due.due_hours;
  task.schedule_note = due.note;
  task.schedule_from = format_calendar_date(from);
  task.engine_hours = hours_at_from;
}

int redate_hours_tasks(MaintenanceStore& store, const std::string& user_sub,
                       const std::vector<EngineHoursReading>& readings) {
  int changed = 0;
  // The task is a copy, so schedule_task can change it and it can be compared with `before` before
  // anything reaches the store.
  for (auto task : store.list(user_sub, kConfirmed)) {
    const auto interval = parse_interval(task.interval);
    if (!interval || !interval->has_hours_part() || !task.schedule_from) continue;
    const auto from = parse_calendar_date(*task.schedule_from);
    if (!from) continue;
    const auto before = task;
    schedule_task(task, *from, task.engine_hours, readings);
    // schedule_from and engine_hours are left out of the comparison because they are set from the
    // task's own recorded values.
    if (task.next_due_date == before.next_due_date && task.due_hours == before.due_hours &&
        task.schedule_note == before.schedule_note) {
      continue;
    }
    store.update(user_sub, task);
    ++changed;
  }
  return changed;
}

}  // namespace keelory::server::maintenance
