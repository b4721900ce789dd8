#include "maintenance/work_done.h"

#include <gtest/gtest.h>

namespace keelory::server::maintenance {
namespace {

TEST(DidTheWork, MatchesTheTasksWorkAgainstWhatTheHistorySays) {
  const std::string invoice =
      "Annual engine service: oil, filter and impeller changed. Engine oil 15W-40, 5 litres. "
      "Oil filter. Raw water impeller";
  struct Case {
    const char* task;
    std::string done;
    bool same;
  } cases[] = {
      {"Change engine oil and filter", invoice, true},
      {"Replace raw-water pump impeller", invoice, true},  // "impeller" names its head
      {"Renew the impeller", invoice, true},               // renew and change are one kind
      {"Engine oil and filter", invoice, true},            // a table row names no kind
      {"Inspect zinc anodes", "Zinc anodes replaced", true},  // replaced is inspected too
      {"Check engine oil level", invoice, false},  // "oil" is not "oil level"
      {"Clean the sea strainer", invoice, false},
      {"Replace fuel filter", "Oil filter and impeller replaced", false},
      {"Change engine oil and filter", "Engine oil changed", false},  // the filter was not
      {"Inspect rigging", "Rigging replaced", true},
      {"Replace rigging", "Rigging inspected", false},  // an inspection replaces nothing
      {"Replace impeller", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(did_the_work(c.task, std::nullopt, c.done, std::nullopt), c.same)
        << c.task << " / " << c.done;
  }
}

TEST(DidTheWork, OnTheSameEquipmentOrSystem) {
  struct Case {
    std::optional<std::string> task_equipment;
    std::optional<std::string> done_equipment;
    bool same;
  } cases[] = {
      {std::nullopt, "Propulsion", true},
      {"4.2 Cooling System", "Propulsion", true},  // a system of the form covers its sections
      {"Main engine", "Engine", true},
      {"Generator", "Main engine", false},
      {"Generator", std::nullopt, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(did_the_work("Replace impeller", c.task_equipment, "Impeller replaced",
                           c.done_equipment),
              c.same)
        << c.task_equipment.value_or("-") << " / " << c.done_equipment.value_or("-");
  }
}

}  // namespace
}  // namespace keelory::server::maintenance
