/*
 * Checks how find_service_intervals turns extracted pages into findings of task, interval,
 * heading, page and source sentence. It also checks how one_per_task merges findings of the same
 * work, and how task_words reduces a task's text to an action and the things it acts on. The
 * helpers build ServiceInterval values field by field and flatten each finding into one string, so
 * a whole result is compared as a vector of strings and a failure prints every line that differs.
 * Most tests use a single page. The manual tests use several numbered pages to check headings,
 * page numbers and merging across pages.
 */
#include "maintenance/interval_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keelory::server::maintenance {
namespace {

using Lines = std::vector<std::string>;

// The aggregate order is hours, days, months, as ServiceInterval declares them; hours_or_months
// leaves days at zero.
ServiceInterval hours(int h) { return ServiceInterval{h, 0, 0}; }
ServiceInterval days(int d) { return ServiceInterval{0, d, 0}; }
ServiceInterval months(int m) { return ServiceInterval{0, 0, m}; }
ServiceInterval hours_or_months(int h, int m) { return ServiceInterval{h, 0, m}; }

// For example, describe("Inspect rigging", months(12)) gives "Inspect rigging @ 0h 0d 12m": all
// three parts always show, so a stray zero or non-zero part fails the comparison.
std::string describe(const std::string& task, const ServiceInterval& interval) {
  return task + " @ " + std::to_string(interval.hours) + "h " + std::to_string(interval.days) +
         "d " + std::to_string(interval.months) + "m";
}

// With heading "Cooling System" on page 1 the line ends " [Cooling System] p1"; an empty heading
// shows as "[]".
std::string describe(const std::string& task, const ServiceInterval& interval,
                     const std::string& heading, int page) {
  return describe(task, interval) + " [" + heading + "] p" + std::to_string(page);
}

// Puts the text on page 1, so every test built on one_page expects p1.
std::vector<docs::ExtractedPage> one_page(std::string text) {
  return {docs::ExtractedPage{1, std::move(text), false}};
}

// Task and interval of each finding on a single page of text.
Lines tasks_in(const std::string& text) {
  Lines out;
  // EXPECT_EQ compares vectors element by element, so each expected list follows the order in
  // which the findings are returned.
  for (const auto& f : find_service_intervals(one_page(text))) {
    out.push_back(describe(f.task, f.interval));
  }
  return out;
}

// Like tasks_in but keeps heading and page, over any set of pages.
Lines everything_in(const std::vector<docs::ExtractedPage>& pages) {
  Lines out;
  for (const auto& f : find_service_intervals(pages)) {
    out.push_back(describe(f.task, f.interval, f.heading, f.page));
  }
  return out;
}

// For findings already filtered, such as one_per_task's output, which everything_in cannot take
// because it runs the finder itself.
Lines everything_in_findings(const std::vector<IntervalFinding>& found) {
  Lines out;
  for (const auto& f : found) out.push_back(describe(f.task, f.interval, f.heading, f.page));
  return out;
}

// Intervals follow parse_interval's reading: "two years" is 24 months, "twice a year" 12 / 2 = 6
// months, "every two weeks" 14 days, and "50 hours or annually" sets hours 50 and months 12. Tasks
// come out as a verb and its object with articles dropped, whether written passively ("should be
// replaced"), as a noun ("Oil change", "Annual inspection of") or after a label ("Impeller:
// replace").
TEST(FindServiceIntervals, ReadsTheTaskAndIntervalOfASentence) {
  struct Case {
    const char* text;
    Lines expected;
  } cases[] = {
      {"Replace the raw-water pump impeller every 250 hours.",
       {describe("Replace raw-water pump impeller", hours(250))}},
      {"Replace the coolant every two years.", {describe("Replace coolant", months(24))}},
      {"Inspect the rigging annually.", {describe("Inspect rigging", months(12))}},
      {"Check the battery electrolyte level monthly.",
       {describe("Check battery electrolyte level", months(1))}},
      {"Clean the sea strainer every 6 months.", {describe("Clean sea strainer", months(6))}},
      {"Change the engine oil and filter every 50 hours or annually, whichever comes first.",
       {describe("Change engine oil and filter", hours_or_months(50, 12))}},
      {"Inspect anodes at least every 6 months", {describe("Inspect anodes", months(6))}},
      // Passive and noun forms name the same work.
      {"The coolant should be replaced every two years.",
       {describe("Replace coolant", months(24))}},
      {"It is recommended that the fuel filter be replaced every 500 hours.",
       {describe("Replace fuel filter", hours(500))}},
      {"The anodes on the propeller shaft must be inspected every 6 months.",
       {describe("Inspect anodes on propeller shaft", months(6))}},
      {"Have the rigging inspected by a professional annually.",
       {describe("Inspect rigging", months(12))}},
      {"Annual inspection of the seacocks is recommended.",
       {describe("Inspect seacocks", months(12))}},
      {"Oil change every 100 hours.", {describe("Change oil", hours(100))}},
      // Interval written first, and the forms of "interval".
      {"Every 500 hours: replace fuel filter", {describe("Replace fuel filter", hours(500))}},
      {"At 250-hour intervals, clean the air filter.", {describe("Clean air filter", hours(250))}},
      {"Lubricate the seacocks at intervals of 6 months.",
       {describe("Lubricate seacocks", months(6))}},
      {"Every 2 years, or every 1000 hours, replace the timing belt.",
       {describe("Replace timing belt", hours_or_months(1000, 24))}},
      {"Anodes should be inspected twice a year.", {describe("Inspect anodes", months(6))}},
      {"Test the bilge pump float switch every two weeks.",
       {describe("Test bilge pump float switch", days(14))}},
      {"Top up the battery electrolyte monthly.",
       {describe("Top up battery electrolyte", months(1))}},
      // Verbs that share one object, and work that is named after a label.
      {"Drain and replace the coolant every two years.",
       {describe("Drain and replace coolant", months(24))}},
      {"Check the belt tension and adjust if necessary every month.",
       {describe("Check and adjust belt tension", months(1))}},
      {"Impeller: replace every 250 hours.", {describe("Replace impeller", hours(250))}},
      {"Daily checks: bilge, oil level, coolant.",
       {describe("Check bilge, oil level, coolant", days(1))}},
      {"Engine oil and filter: 250 h / 12 months",
       {describe("Engine oil and filter", hours_or_months(250, 12))}},
      {"Sea water strainer - every 6 months", {describe("Sea water strainer", months(6))}},
      // Several pieces of work or intervals in one sentence.
      {"Drain the water separator weekly and replace the primary fuel filter every 500 hours.",
       {describe("Drain water separator", days(7)),
        describe("Replace primary fuel filter", hours(500))}},
      {"Replace the impeller every 250 hours and the belt every 500 hours.",
       {describe("Replace impeller", hours(250)), describe("Replace belt", hours(500))}},
      {"Grease the steering cable every 3 months; check the rudder stock annually.",
       {describe("Grease steering cable", months(3)), describe("Check rudder stock", months(12))}},
      {"Every 250 hours, replace the impeller and inspect the pump housing.",
       {describe("Replace impeller", hours(250)), describe("Inspect pump housing", hours(250))}},
      {"Change the oil every 100 hours or, in heavy use, every 50 hours.",
       {describe("Change oil", hours(100)), describe("Change oil", hours(50))}},
      // A condition before the work is not the work.
      {"When the engine is serviced, replace the impeller every 250 hours.",
       {describe("Replace impeller", hours(250))}},
      {"Every 500 hours, or when the engine is serviced, replace the fuel filter.",
       {describe("Replace fuel filter", hours(500))}},
      {"Replace the belt after the first 50 hours, then every 500 hours.",
       {describe("Replace belt", hours(500))}},
      {"Check the coolant level daily before starting the engine.",
       {describe("Check coolant level", days(1))}},
      {"The annual service includes replacing the impeller and checking the belts.",
       {describe("Replace impeller", months(12)), describe("Check belts", months(12))}},
      {"Check for leaks monthly.", {describe("Check for leaks", months(1))}},
      // A sentence wrapped before its amount reads as one.
      {"Replace the impeller every\n250 hours.", {describe("Replace impeller", hours(250))}},
  };
  // Streaming the text names the case that differed.
  for (const auto& c : cases) EXPECT_EQ(tasks_in(c.text), c.expected) << c.text;
}

// Each text has a number with a unit, a date or an interval word, but no recurring work. These
// include hours of capacity or warranty, one-off counts ("the first 500 hours"), dates and page
// counts, and intervals for things that are not maintenance. "As required" and "every season" give
// parse_interval nothing to read, and "Check monthly." has neither an object nor a heading to lend
// one.
TEST(FindServiceIntervals, IgnoresHoursAndDatesThatAreNoInterval) {
  const char* texts[] = {
      "The tank holds 250 hours of fuel at cruising speed.",
      "The warranty covers the first 500 hours.",
      "When the engine has run 1,200 hours, contact your dealer.",
      "Range: 400 nautical miles",
      "Revised 12/05/2023",
      "Last serviced: 12 May 2023",
      "Page 12 of 200",
      "Subscribe to our monthly newsletter for tips.",
      "Check out our monthly newsletter for engine news.",
      "The annual report lists 250 hours of engine use.",
      "Clean the hull bottom as required.",
      "Service the winches every season.",
      "Check the oil level before each use.",
      "Our dealers meet every 6 months.",
      "Our service centre is open daily from 9 to 5.",
      "The battery charger checks the batteries hourly.",
      "The engine runs smoothly for hours every day.",
      "Check the bilge every trip of 2 days or more.",
      "Check monthly.",
      "The first service is due after 20 hours.",
      "Warranty period | 2 years",
      "Endurance at cruising speed      250 h",
      "Total engine hours | 1,200 h",
      "Item | Hours | Months",
  };
  // An empty Lines is expected, so any finding fails the text.
  for (const char* text : texts) EXPECT_EQ(tasks_in(text), Lines{}) << text;
}

// The first line becomes every row's heading, and the header row and the "Warranty" row give
// nothing. A verb in the second cell ("Impeller | Replace") is put before the first cell. A verb
// in the first cell is applied to the second. In "Shaft seal | 2 years | Check the range of
// movement" the interval comes from the middle cell, and the last cell does not become the task.
TEST(FindServiceIntervals, ReadsServiceIntervalTables) {
  // As the DOCX reader gives table rows: cells joined by " | ", rows apart.
  std::string docx =
      "Service intervals\n\n"
      "Item | Hours | Calendar\n\n"
      "Engine oil and filter | 250 h | 12 months\n\n"
      "Impeller | Replace | 250 h\n\n"
      "Bilge pump | Test | Monthly\n\n"
      "Anodes |  | 6 months\n\n"
      "Replace fuel filter | Every 500 hours | \n\n"
      "Replace | Seacock grease | 12 months\n\n"
      "Shaft seal | 2 years | Check the range of movement\n\n"
      "Warranty | 500 hours |";
  // Empty cells, such as "Anodes |  | 6 months" and the fuel filter row's trailing cell, do not
  // lose the row.
  EXPECT_EQ(everything_in(one_page(docx)),
            (Lines{
                describe("Engine oil and filter", hours_or_months(250, 12), "Service intervals", 1),
                describe("Replace impeller", hours(250), "Service intervals", 1),
                describe("Test bilge pump", months(1), "Service intervals", 1),
                describe("Anodes", months(6), "Service intervals", 1),
                describe("Replace fuel filter", hours(500), "Service intervals", 1),
                describe("Replace seacock grease", months(12), "Service intervals", 1),
                describe("Shaft seal", months(24), "Service intervals", 1),
            }));

  // As PDF text gives them: columns apart by runs of spaces.
  std::string pdf =
      "Item                       Hours       Calendar\n"
      "Engine oil and filter      250 h       12 months\n"
      "Raw-water impeller         250 h       24 months\n"
      "Fuel filter                500 h\n"
      "Anodes                                 6 months\n"
      "Coolant\t\t\t24 months\n"
      "Every 1000 hours           Replace exhaust elbow gasket";
  // Columns are split by runs of spaces or tabs. Hours and months on one row join into one
  // interval, and a row that opens with its interval takes its task from the next column.
  auto found = find_service_intervals(one_page(pdf));
  Lines tasks;
  for (const auto& f : found) tasks.push_back(describe(f.task, f.interval));
  EXPECT_EQ(tasks, (Lines{describe("Engine oil and filter", hours_or_months(250, 12)),
                          describe("Raw-water impeller", hours_or_months(250, 24)),
                          describe("Fuel filter", hours(500)), describe("Anodes", months(6)),
                          describe("Coolant", months(24)),
                          describe("Replace exhaust elbow gasket", hours(1000))}));
  // Guards the index below, so an empty result fails here instead of reading past the vector.
  ASSERT_FALSE(found.empty());
  // The sentence is the row exactly as extracted, column spacing included.
  EXPECT_EQ(found[0].sentence, "Engine oil and filter      250 h       12 months");
}

// In this excerpt the running title and the page-number footer become neither headings nor
// findings. The fuel tank and warranty sentences are dropped. "Every 500 hours:" applies to each
// list item under it, and the unnumbered "Winches" line supplies the object for "Service every 6
// months.".
TEST(FindServiceIntervals, ReadsAServiceManualExcerpt) {
  std::vector<docs::ExtractedPage> pages = {
      {11,
       "Keelory 40 Owner's Manual\n"
       "3 Maintenance\n"
       "3.1 Cooling System\n"
       "The raw-water pump impeller wears with use. Replace the raw-water pump\n"
       "impeller every 250 hours or 2 years, whichever comes first. Inspect the heat ex-\n"
       "changer zinc anodes at least every 6 months.\n"
       "The fuel tank holds 250 hours of fuel at cruising speed.\n"
       "11",
       false},
      {12,
       "Keelory 40 Owner's Manual\n"
       "The warranty covers the first 500 hours. Check the coolant level daily and\n"
       "top up as needed.\n"
       "3.2 Fuel filters\n"
       "Change the engine oil and filter every 50 hours or annually, whichever comes first.\n"
       "Every 500 hours:\n"
       "- Replace the primary fuel filter\n"
       "- Check the water separator bowl\n"
       "Winches\n"
       "Service every 6 months.\n"
       "12",
       false},
      {13,
       "Keelory 40 Owner's Manual\n"
       "Service intervals\n"
       "Item                       Hours       Calendar\n"
       "Engine oil and filter      250 h       12 months\n"
       "Raw-water impeller         250 h       24 months\n"
       "Warranty period            500 h\n"
       "Replace the raw-water pump impeller every 250 hours or 2 years, whichever comes first.\n"
       "13",
       false},
  };
  auto found = find_service_intervals(pages);
  Lines all;
  for (const auto& f : found) all.push_back(describe(f.task, f.interval, f.heading, f.page));
  EXPECT_EQ(
      all,
      (Lines{
          describe("Replace raw-water pump impeller", hours_or_months(250, 24),
                   "3.1 Cooling System", 11),
          describe("Inspect heat exchanger zinc anodes", months(6), "3.1 Cooling System", 11),
          // Text above the page's first heading has none.
          describe("Check coolant level", days(1), "", 12),
          describe("Change engine oil and filter", hours_or_months(50, 12), "3.2 Fuel filters", 12),
          describe("Replace primary fuel filter", hours(500), "3.2 Fuel filters", 12),
          describe("Check water separator bowl", hours(500), "3.2 Fuel filters", 12),
          // Work without an object is about what the section is about.
          describe("Service winches", months(6), "Winches", 12),
          describe("Engine oil and filter", hours_or_months(250, 12), "Service intervals", 13),
          describe("Raw-water impeller", hours_or_months(250, 24), "Service intervals", 13),
          // The same work again on another page is found again.
          describe("Replace raw-water pump impeller", hours_or_months(250, 24), "Service intervals",
                   13),
      }));
  // Checked before indexing, because found[4] below needs at least five findings.
  ASSERT_EQ(found.size(), 10U);
  // Wrapped lines read back as the sentence, on one line, word breaks mended.
  EXPECT_EQ(found[0].sentence,
            "Replace the raw-water pump impeller every 250 hours or 2 years, whichever comes "
            "first.");
  // The hyphen at the line break is removed ("heat exchanger"), while "raw-water" in found[0],
  // which was not split across lines, keeps its hyphen.
  EXPECT_EQ(found[1].sentence, "Inspect the heat exchanger zinc anodes at least every 6 months.");
  // A list item's sentence is the item alone, without the "Every 500 hours:" line that gave its
  // interval.
  EXPECT_EQ(found[4].sentence, "Replace the primary fuel filter");
}

// Two sentences that differ only in the case of "Impeller" give one finding. The row "Impeller |
// Replace | 250 h", read as the same task and interval, adds nothing. The 500-hour sentence stays
// because its interval differs.
TEST(FindServiceIntervals, KeepsOneFindingPerTaskAndIntervalOnAPage) {
  std::string text =
      "Replace the impeller every 250 hours. Replace the Impeller every 250 hours.\n"
      "Replace the impeller every 500 hours.\n"
      "Impeller | Replace | 250 h";
  EXPECT_EQ(tasks_in(text), (Lines{describe("Replace impeller", hours(250)),
                                   describe("Replace impeller", hours(500))}));
}

// A finding takes the last heading above it on the page, whether that is a plain line or a
// numbered upper-case line set off by blank lines; the dated line between them does not take over.
TEST(FindServiceIntervals, TakesTheNearestHeadingAbove) {
  std::string text =
      "Cooling System\n"
      "Replace the impeller every 250 hours.\n"
      "Last serviced: 12 May 2023\n"  // a label, not a heading
      "Inspect the hoses annually.\n"
      "\n"
      "4.2 FUEL SYSTEM\n"
      "\n"
      "Replace the fuel filter every 500 hours.";
  EXPECT_EQ(everything_in(one_page(text)),
            (Lines{describe("Replace impeller", hours(250), "Cooling System", 1),
                   describe("Inspect hoses", months(12), "Cooling System", 1),
                   describe("Replace fuel filter", hours(500), "4.2 FUEL SYSTEM", 1)}));
}

// When a sentence has a verb but no object, the heading lends its words, in lower case: "Life
// Jackets" becomes "life jackets".
TEST(FindServiceIntervals, WorkWithoutAnObjectIsAboutTheSectionsSubject) {
  EXPECT_EQ(tasks_in("Winches\nService every 6 months."),
            Lines{describe("Service winches", months(6))});
  EXPECT_EQ(tasks_in("3.4 Life Jackets\nInspect every 12 months."),
            Lines{describe("Inspect life jackets", months(12))});
  // A heading that names a kind of text says nothing about what is serviced.
  EXPECT_EQ(tasks_in("Maintenance schedule\nService every 6 months."), Lines{});
  // With no heading at all the sentence has no object, and so gives no finding.
  EXPECT_EQ(tasks_in("Service every 6 months."), Lines{});
}

// An engine manual as owners get them: the intervals in the prose of each
// section, and again in the service table at the back, whose column heads
// came out of the PDF on lines of their own.
std::vector<docs::ExtractedPage> prose_and_table_manual() {
  // The table repeats most of the prose. Its first oil and filter row (250 h / 12 months) matches
  // page 5, the second (500 h) matches nothing, and "Inspect seacocks" appears only in the table.
  return {
      {5,
       "4 Engine\n4.1 Lubrication\n"
       "Change the engine oil and filter every 250 hours or annually, whichever comes first.",
       false},
      {6,
       "4.2 Cooling System\n"
       "Replace the raw-water pump impeller every 250 hours or 2 years, whichever comes first.\n"
       "Inspect the zinc anodes every 6 months.\n"
       "Inspect the hoses annually. Inspect the exhaust hoses annually.",
       false},
      {7,
       "4.3 Fuel System\nReplace the fuel filter element every 500 hours.\n"
       "4.4 Gearbox\nCheck the oil level every 50 hours.",
       false},
      {8,
       "5 Service schedule\nTask\nInterval\n"
       "Engine oil and filter          250 h       12 months\n"
       "Raw-water pump impeller        250 h       24 months\n"
       "Zinc anodes                                6 months\n"
       "Replace fuel filter element    500 h\n"
       "Engine oil and filter          500 h\n"
       "Inspect seacocks                           12 months",
       false},
  };
}

TEST(OnePerTask, ATaskInTheProseAndTheTableIsFoundOnce) {
  // Where prose and a table row agree, the prose finding's heading, page and sentence are the ones
  // kept.
  const auto found = one_per_task(find_service_intervals(prose_and_table_manual()));
  EXPECT_EQ(
      everything_in_findings(found),
      (Lines{
          // The prose's work and section; the table's interval agrees.
          describe("Change engine oil and filter", hours_or_months(250, 12), "4.1 Lubrication", 5),
          describe("Replace raw-water pump impeller", hours_or_months(250, 24),
                   "4.2 Cooling System", 6),
          describe("Inspect zinc anodes", months(6), "4.2 Cooling System", 6),
          // Prose findings are one task only when their words are the same.
          describe("Inspect hoses", months(12), "4.2 Cooling System", 6),
          describe("Inspect exhaust hoses", months(12), "4.2 Cooling System", 6),
          describe("Replace fuel filter element", hours(500), "4.3 Fuel System", 7),
          describe("Check oil level", hours(50), "4.4 Gearbox", 7),
          // Another interval is another task; a row only in the table keeps
          // the table's heading, never a column head.
          describe("Engine oil and filter", hours(500), "5 Service schedule", 8),
          describe("Inspect seacocks", months(12), "5 Service schedule", 8),
      }));
  // The prose sentence is kept for its context.
  ASSERT_FALSE(found.empty());
  // This is page 5's sentence, not the table row's text.
  EXPECT_EQ(found[0].sentence,
            "Change the engine oil and filter every 250 hours or annually, whichever comes first.");
  // The kept finding is marked as coming from prose.
  EXPECT_FALSE(found[0].table_row);
}

// Here the row comes first, on page 2, with hours only. The single expected finding keeps the
// row's task words ("raw-water impeller", not "raw-water pump impeller"), but takes the prose's
// 250 hours or 24 months, its heading and page 9.
TEST(OnePerTask, TheTableRowFirstIsMadeRicherByTheProseAfterIt) {
  std::vector<docs::ExtractedPage> pages = {
      {2, "Raw-water impeller | Replace | 250 h\n", false},
      {9,
       "Cooling\nReplace the raw-water pump impeller every 250 hours or 2 years, whichever "
       "comes first.",
       false},
  };
  const auto found = one_per_task(find_service_intervals(pages));
  EXPECT_EQ(everything_in_findings(found),
            (Lines{describe("Replace raw-water impeller", hours_or_months(250, 24), "Cooling", 9)}));
}

// Verbs map to a small set: "Change" and "Renew" become "replace", "Check" becomes "inspect",
// "Grease" becomes "lubricate", and a trailing participle counts as the verb. Text with no verb
// has an empty action. Things are made singular, split at hyphens and listed alphabetically, with
// articles, "and" and interval words such as "annually" dropped.
TEST(TaskWords, NameTheKindOfWorkAndWhatItIsDoneTo) {
  struct Case {
    const char* text;
    std::string action;
    std::vector<std::string> things;
  } cases[] = {
      {"Change the engine oil and filter", "replace", {"engine", "filter", "oil"}},
      {"Engine oil and filter", "", {"engine", "filter", "oil"}},
      {"Oil, filter and impeller changed", "replace", {"filter", "impeller", "oil"}},
      {"Renew raw-water pump impeller", "replace", {"impeller", "pump", "raw", "water"}},
      {"Check the zinc anodes annually", "inspect", {"anode", "zinc"}},
      {"Grease the seacocks", "lubricate", {"seacock"}},
      {"Annual engine service", "service", {"engine"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    const TaskWords words = task_words(c.text);
    EXPECT_EQ(words.action, c.action) << c.text;
    EXPECT_EQ(words.things, c.things) << c.text;
  }
}

// Empty input at each level: no pages, an empty page, a page of whitespace, and prose without any
// number or interval word.
TEST(FindServiceIntervals, FindsNothingInEmptyOrPlainText) {
  EXPECT_TRUE(find_service_intervals({}).empty());
  EXPECT_TRUE(find_service_intervals(one_page("")).empty());
  EXPECT_TRUE(find_service_intervals(one_page("\n\n  \n")).empty());
  EXPECT_TRUE(find_service_intervals(one_page("Welcome aboard.\nThis manual describes your boat."))
                  .empty());
}

}  // namespace
}  // namespace keelory::server::maintenance
