/*
 * Decides whether a history record's text shows a task's work as done. The record is cut into
 * items, task_words reads each item into an action and its things, and the task's action, things
 * and equipment are then checked against them. Every comparison of things needs the lists from
 * task_words in sorted order, as std::includes and std::binary_search require.
 */
#include "maintenance/work_done.h"

#include <algorithm>
#include <array>
#include <set>
#include <vector>

#include "core/text.h"
#include "maintenance/interval_finder.h"

namespace keelory::server::maintenance {
namespace {

// The items a record lists: "Engine service: oil, filter and impeller
// changed" -> "Engine service", "oil", "filter", "impeller changed".
std::vector<std::string> items_of(std::string_view text) {
  std::vector<std::string> items;
  std::string item;
  auto flush = [&] {
    if (!item.empty()) items.push_back(item);
    item.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Any of these marks ends an item, and flush drops empty items, so ", " or ". " in a row
    // leaves no blank entry.
    if (c == ',' || c == ';' || c == ':' || c == '.' || c == '\n' || c == '|') {
      flush();
    } else if (text.substr(i, 5) == " and " || text.substr(i, 4) == " or ") {
      flush();
      // This skips the connective, and the loop's ++i then lands on its trailing space, which
      // starts the next item.
      i += text[i + 1] == 'a' ? 3 : 2;
    } else {
      item += c;
    }
  }
  flush();
  return items;
}

// True when every word of `few` is in `many`. Both lists must be sorted, which is why all_things
// is sorted before this is called.
bool among(const std::vector<std::string>& few, const std::vector<std::string>& many) {
  return std::includes(many.begin(), many.end(), few.begin(), few.end());
}

bool is_system_name(const std::string& name) {
  static const std::array<const char*, 8> kSystems = {
      "propulsion", "electrical", "hvac", "navigation", "plumbing", "safety", "other", "general"};
  const std::string lower = to_lower(name);
  return std::find(kSystems.begin(), kSystems.end(), lower) != kSystems.end();
}

bool equipment_agrees(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // A missing, empty or whole-system name never rules a record out, so "Propulsion" agrees with
  // "4.2 Cooling System" as it does with anything.
  if (!a || !b || a->empty() || b->empty() || is_system_name(*a) || is_system_name(*b)) {
    return true;
  }
  const TaskWords x = task_words(*a);
  const TaskWords y = task_words(*b);
  // Otherwise one shared thing is enough, as with "Main engine" and "Engine".
  return std::any_of(x.things.begin(), x.things.end(), [&](const std::string& word) {
    return std::binary_search(y.things.begin(), y.things.end(), word);
  });
}

}  // namespace

bool did_the_work(std::string_view task, const std::optional<std::string>& task_equipment,
                  std::string_view done, const std::optional<std::string>& done_equipment) {
  const TaskWords wanted = task_words(task);
  // A task that names no thing never counts from any record.
  if (wanted.things.empty() || !equipment_agrees(task_equipment, done_equipment)) return false;

  std::set<std::string> actions;
  std::vector<std::string> all_things;
  std::vector<TaskWords> items;
  for (const auto& item : items_of(done)) {
    TaskWords words = task_words(item);
    if (!words.action.empty()) actions.insert(words.action);
    all_things.insert(all_things.end(), words.things.begin(), words.things.end());
    items.push_back(std::move(words));
  }
  // When the task names an action, the record must name the same one, with one allowance: an
  // inspection is met by a replacement, but not the other way round. An empty record has no
  // actions, so it fails here.
  if (!wanted.action.empty() && !actions.contains(wanted.action) &&
      !(wanted.action == "inspect" && actions.contains("replace"))) {
    return false;
  }
  std::sort(all_things.begin(), all_things.end());
  if (among(wanted.things, all_things)) return true;
  // Otherwise one item alone can name the work when its things are all among the task's and
  // include the task's head. An item with no things never counts.
  return std::any_of(items.begin(), items.end(), [&](const TaskWords& item) {
    return !item.things.empty() && among(item.things, wanted.things) &&
           std::binary_search(item.things.begin(), item.things.end(), wanted.head);
  });
}

}  // namespace keelory::server::maintenance
