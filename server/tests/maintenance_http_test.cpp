// The maintenance endpoints through HTTP: a real keelory-api process reading
// real PDF and text files.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "api_server_process.h"
#include "core/time_text.h"
#include "docs/testing/fixture_documents.h"
#include "maintenance/schedule.h"

using namespace keelory::server;
using namespace keelory::server::maintenance;
using docs::testing::make_pdf;
using docs::testing::text_page;
using json = nlohmann::json;

namespace {

// A three-page engine manual: intervals in prose (one wrapped across lines),
// in a table, and hours that are no interval.
const std::string& engine_manual() {
  // Built once, on the first call, and shared by every test in the process. Pages are numbered
  // from 1 in the order given. The impeller interval is split across two lines, and the fuel-tank
  // and warranty sentences mention hours without being intervals, so exactly four drafts are
  // expected from this manual.
  static const std::string pdf = make_pdf({
      text_page({"Marine Diesel 40 Owner's Manual", "", "Cooling System",
                 "Replace the raw-water pump impeller every 250 hours or two years,",
                 "whichever comes first.", "Inspect the zinc anodes every 6 months.",
                 "The tank holds 250 hours of fuel at cruising speed."}),
      text_page({"Fuel System", "Replace the fuel filter element annually.",
                 "The warranty covers the first 500 hours of operation."}),
      text_page({"Valve Train", "Check the valve clearance every 100 hours."}),
  });
  return pdf;
}

// A plain-text invoice whose number, day-first date, supplier and total line are read back as
// extracted fields in the invoice tests.
const std::string kInvoiceText =
    "Solent Marine Services Ltd\n"
    "Unit 4, Harbour Road, Southampton\n"
    "\n"
    "INVOICE\n"
    "Invoice No: INV-2026-0412\n"
    "Invoice Date: 03/04/2026\n"
    "\n"
    "Description of work: Replaced raw-water pump impeller and gasket\n"
    "\n"
    "Impeller kit        1    85.00\n"
    "Labour (2 hours)    2   150.00\n"
    "Subtotal                 235.00\n"
    "VAT 20%                   47.00\n"
    "Total                £282.00\n";

// Readable text with no invoice fields: the invoice upload refuses it, and the library accepts it
// as a document.
const std::string kManualPageText =
    "Anchor windlass owner's guide\n"
    "Grease the gypsy every season. The motor draws 80 A at full load.\n";

// One server process serves the whole suite. SetUpTestSuite starts it and signs in two users,
// keeping their sign-in replies, including the IdToken, in alice_ and bob_. Because the server is
// shared, TearDown clears what each test left. Engine-hours readings are not cleared, so readings
// recorded by one test are still there for the tests after it in the same suite.
class MaintenanceApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<ApiServerProcess>();
    // Each suite, including the derived EngineHoursApiTest, runs SetUpTestSuite again and gets a
    // new process and new accounts.
    server_->add_user("alice@example.com", "alice password");
    server_->add_user("bob@example.com", "bob password 2");
    alice_ = json::parse(server_->sign_in("alice@example.com", "alice password"));
    bob_ = json::parse(server_->sign_in("bob@example.com", "bob password 2"));
  }
  static void TearDownTestSuite() { server_.reset(); }

  // Removes drafts, tasks, history records and library documents for both users, ignoring the
  // delete answers. Maintenance records of every kind are deleted through the same
  // /maintenance/{id} route.
  void TearDown() override {
    // Each test starts from an empty maintenance log and library.
    for (const json* who : {&alice_, &bob_}) {
      for (const char* list :
           {"/maintenance/drafts", "/maintenance/tasks", "/maintenance/history"}) {
        for (const auto& record : get(*who, list)) {
          client().Delete("/maintenance/" + id_of(record), auth(*who));
        }
      }
      for (const auto& document : get(*who, "/documents/")) {
        client().Delete("/documents/" + id_of(document), auth(*who));
      }
    }
  }

  // Returns a new client for the suite's server on each call.
  static httplib::Client client() { return server_->client(); }
  static httplib::Headers auth(const json& who) {
    return {{"Authorization", "Bearer " + who["IdToken"].get<std::string>()}};
  }
  // Maintenance records carry their ids as strings and library documents as numbers; both are
  // turned into the text used in paths.
  static std::string id_of(const json& record) {
    return record["id"].is_string() ? record["id"].get<std::string>()
                                    : std::to_string(record["id"].get<long long>());
  }
  // Expects 200 but still parses whatever body was answered. With no answer it returns an empty
  // array, so callers that loop over the result do nothing.
  static json get(const json& who, const std::string& path) {
    auto result = client().Get(path, auth(who));
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? json::parse(result->body) : json::array();
  }
  static httplib::Result patch(const json& who, const std::string& path,
                               const std::string& body = "") {
    return client().Patch(path, auth(who), body, "application/json");
  }
  static httplib::Result post_json(const json& who, const std::string& path, const json& body) {
    return client().Post(path, auth(who), body.dump(), "application/json");
  }
  // The system_tag part is added only when a tag is given, so invoice uploads go without one.
  static httplib::Result upload(const json& who, const std::string& path,
                                const std::string& filename, const std::string& bytes,
                                const std::string& tag = "") {
    httplib::MultipartFormDataItems items{{"file", bytes, filename, "application/octet-stream"}};
    if (!tag.empty()) items.push_back({"system_tag", tag, "", ""});
    return client().Post(path, auth(who), items);
  }
  // Uploads the engine manual and waits until its text has been read (drafts
  // are made then, in the background).
  static json upload_manual(const std::string& filename = "engine-manual.pdf") {
    auto result = upload(alice_, "/documents/upload", filename, engine_manual(), "Engines");
    EXPECT_EQ(result->status, 200) << result->body;
    const json manual = json::parse(result->body);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < give_up) {
      const json documents = get(alice_, "/documents/");
      // Only the entry with the uploaded id matters; other documents in the library may be in any
      // state.
      const auto read = std::find_if(documents.begin(), documents.end(), [&](const json& d) {
        return d["id"] == manual["id"] && d["text_status"] != "pending" &&
               d["text_status"] != "indexing";
      });
      if (read != documents.end()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return manual;
  }
  // Returns the first draft of alice_ whose summary contains the words. When none does, the test
  // is marked failed and an empty object is returned.
  static json draft_named(const std::string& words) {
    for (const auto& draft : get(alice_, "/maintenance/drafts")) {
      if (draft["summary"].get<std::string>().find(words) != std::string::npos) return draft;
    }
    ADD_FAILURE() << "no draft about " << words;
    return json::object();
  }
  static std::size_t stored_file_count() { return server_->stored_file_count(); }

  static inline std::unique_ptr<ApiServerProcess> server_;
  static inline json alice_;
  static inline json bob_;
};

// The status line of a request written by hand, as a browser writes a PATCH
// without a body: no Content-Length at all.
std::string status_line_of_raw_request(std::uint16_t port, const std::string& request) {
  // A bare TCP connection to the loopback address, so the request goes out exactly as written,
  // without the headers an HTTP client library would add.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A ten-second receive timeout. If the server waits for a body that never comes, recv gives up
  // and the result is empty instead of the test hanging.
  timeval timeout{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size())) {
    char buffer[512];
    // One recv of up to 512 bytes is enough, because only the status line is wanted.
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got > 0) answer.assign(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // Returns everything up to the first CRLF, or an empty string when connect, send or recv failed.
  return answer.substr(0, answer.find("\r\n"));
}

// The calendar date the given number of days from the local today, in the text form the tests
// compare date fields with. advance takes a month count first and then a day count.
std::string days_from_today(int days) {
  return format_calendar_date(advance(local_today(), 0, days));
}
std::string months_from_today(int months) {
  return format_calendar_date(advance(local_today(), months, 0));
}

// Four drafts are expected, each tied to the page its sentence is on.
TEST_F(MaintenanceApiTest, ManualUploadDraftsTasksWithTheirPagesOnce) {
  const json manual = upload_manual();
  struct Expected {
    std::string words;  // in the quoted sentence
    std::string interval;
    int page;
  };
  // The wrapped impeller sentence is read as one interval, with "two years" written as a number
  // and the alternative clause kept.
  const std::vector<Expected> expected = {
      {"impeller", "Every 250 hours or 2 years, whichever comes first", 1},
      {"anodes", "Every 6 months", 1},
      {"fuel filter", "Annually", 2},
      {"valve clearance", "Every 100 hours", 3},
  };
  const json drafts = get(alice_, "/maintenance/drafts");
  // Exactly four drafts: the fuel-tank and warranty hours made none.
  ASSERT_EQ(drafts.size(), expected.size()) << drafts.dump(2);
  for (const auto& e : expected) {
    const json draft = draft_named(e.words);
    EXPECT_EQ(draft["interval"], e.interval) << e.words;
    EXPECT_EQ(draft["page_number"], e.page) << e.words;
    EXPECT_EQ(draft["status"], "draft");
    // The draft's document_id is the text form of the numeric id the upload returned.
    EXPECT_EQ(draft["document_id"], std::to_string(manual["id"].get<long long>()));
    EXPECT_EQ(draft["document_filename"], "engine-manual.pdf");
    EXPECT_FALSE(draft["task"].get<std::string>().empty());
    EXPECT_FALSE(draft["equipment"].get<std::string>().empty());
  }

  // The same manual again, under another name: nothing new to review.
  const json again = upload_manual("engine-manual-copy.pdf");
  EXPECT_EQ(get(alice_, "/maintenance/drafts").size(), expected.size());
  // Drafts belong to their owner; bob_ has none.
  EXPECT_EQ(get(bob_, "/maintenance/drafts").size(), 0u);

  // Deleting the manual takes the drafts not accepted; an accepted one stays.
  const json accepted = draft_named("anodes");
  // Accepting turns the anodes draft into a task, which must outlive the manual it came from.
  ASSERT_EQ(patch(alice_, "/maintenance/drafts/" + id_of(accepted) + "/accept")->status, 200);
  client().Delete("/documents/" + id_of(again), auth(alice_));
  client().Delete("/documents/" + id_of(manual), auth(alice_));
  // Deleting both copies removes the three drafts still waiting, while the accepted one stays as a
  // task.
  EXPECT_EQ(get(alice_, "/maintenance/drafts").size(), 0u);
  EXPECT_EQ(get(alice_, "/maintenance/tasks").size(), 1u);
}

TEST_F(MaintenanceApiTest, AcceptCompleteAndRescheduleMoveTheDates) {
  upload_manual();
  struct Case {
    std::string words;
    std::string first_due;  // after accepting today
    bool noted;             // the summary says how the date was decided
  };
  // Each case is the first due date when a draft is accepted today. The impeller's 24 months is
  // the calendar half of its interval, used because no engine hours are recorded. The valves have
  // hours only, so a 12-month date is used and the summary mentions engine hours to say so.
  const std::vector<Case> cases = {
      {"anodes", months_from_today(6), false},
      {"impeller", months_from_today(24), true},  // or 250 hours: none recorded yet
      {"fuel filter", months_from_today(12), false},
      {"valve clearance", months_from_today(12), true},  // hours only, no readings yet
  };
  for (const auto& c : cases) {
    const json draft = draft_named(c.words);
    auto accepted = patch(alice_, "/maintenance/drafts/" + id_of(draft) + "/accept");
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    const json task = json::parse(accepted->body);
    EXPECT_EQ(task["status"], "confirmed") << c.words;
    EXPECT_EQ(task["next_due_date"], c.first_due) << c.words;
    // noted is true exactly when the summary mentions engine hours.
    EXPECT_EQ(task["summary"].get<std::string>().find("engine hours") != std::string::npos, c.noted)
        << task["summary"];
  }
  EXPECT_EQ(get(alice_, "/maintenance/drafts").size(), 0u);
  const json tasks = get(alice_, "/maintenance/tasks");
  ASSERT_EQ(tasks.size(), 4u);
  // Tasks are listed soonest due first, so the six-month anodes task comes first.
  EXPECT_EQ(tasks[0]["next_due_date"], months_from_today(6));  // next due first

  // There is one all-day calendar event per task, starting and ending on its due day.
  const json calendar = get(alice_, "/maintenance/calendar");
  ASSERT_EQ(calendar.size(), 4u);
  EXPECT_EQ(calendar[0]["start"], months_from_today(6));
  EXPECT_EQ(calendar[0]["end"], calendar[0]["start"]);
  EXPECT_EQ(calendar[0]["allDay"], true);
  EXPECT_FALSE(calendar[0]["title"].get<std::string>().empty());

  // Completing records the work and counts the interval from today.
  const std::string anodes = id_of(tasks[0]);
  // The task is first moved to a date already past. The completion below then shows that the next
  // date counts from today rather than from the due date the task had.
  ASSERT_EQ(
      patch(alice_, "/maintenance/tasks/" + anodes + "/reschedule?new_date=2026-01-15")->status,
      200);
  auto completed = patch(alice_, "/maintenance/tasks/" + anodes + "/complete");
  ASSERT_EQ(completed->status, 200) << completed->body;
  // The next date is six months from today again, whatever the due date was.
  EXPECT_EQ(json::parse(completed->body)["next_due_date"], months_from_today(6));
  // Completing adds one history record. The task itself stays, since it is rescheduled below.
  const json history = get(alice_, "/maintenance/history");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0]["status"], "completed");
  // Only the first 10 characters, the date part of the ISO 8601 text, are compared.
  EXPECT_EQ(history[0]["last_completed_date"].get<std::string>().substr(0, 10),
            iso8601_now().substr(0, 10));
  EXPECT_NE(history[0]["summary"].get<std::string>().find("anodes"), std::string::npos);

  // Reschedule: a real date or a clear refusal.
  struct Reschedule {
    std::string query;
    int status;
  };
  // Only a real date in year-month-day form is taken. A day the month lacks, a day-first date, an
  // empty value and no parameter at all are each refused with 422.
  for (const auto& r : std::vector<Reschedule>{{"?new_date=2027-03-01", 200},
                                               {"?new_date=2027-02-30", 422},
                                               {"?new_date=01/03/2027", 422},
                                               {"?new_date=", 422},
                                               {"", 422}}) {
    EXPECT_EQ(patch(alice_, "/maintenance/tasks/" + anodes + "/reschedule" + r.query)->status,
              r.status)
        << r.query;
  }
  // The one accepted reschedule shows in the calendar as that task's start.
  const json events = get(alice_, "/maintenance/calendar");
  EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const json& event) {
    return id_of(event) == anodes && event["start"] == "2027-03-01";
  })) << events.dump(2);
}

// A PATCH with no body and no Content-Length header must still be read and answered, not held
// waiting for a body.
TEST_F(MaintenanceApiTest, BodilessPatchWithoutContentLengthIsAnswered) {
  upload_manual();
  const std::string port = std::to_string(server_->port());
  const std::string request = "PATCH /maintenance/drafts/" + id_of(draft_named("anodes")) +
                              "/accept HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nAuthorization: Bearer " + alice_["IdToken"].get<std::string>() +
                              "\r\nOrigin: keelory://localhost\r\n\r\n";
  // The whole status line must read 200 OK; an empty result means no answer came within the
  // timeout.
  EXPECT_EQ(status_line_of_raw_request(server_->port(), request), "HTTP/1.1 200 OK");
  // The accept took effect: alice_ has one task.
  EXPECT_EQ(get(alice_, "/maintenance/tasks").size(), 1u);
}

TEST_F(MaintenanceApiTest, HoursOnlyIntervalsFollowTheRecordedEngineHours) {
  upload_manual();
  // Two readings 70 days apart, 70 hours run: seven hours a week.
  for (const auto& [date, hours] : std::vector<std::pair<std::string, double>>{
           {days_from_today(-70), 1000}, {days_from_today(0), 1070}}) {
    // Each history entry with engine_hours also counts as a reading: 1000 hours seventy days ago
    // and 1070 today.
    auto added = post_json(
        alice_, "/maintenance/add",
        {{"task", "Engine hours reading"}, {"service_date", date}, {"engine_hours", hours}});
    ASSERT_EQ(added->status, 201) << added->body;
  }
  const json draft = draft_named("valve clearance");
  const json task =
      json::parse(patch(alice_, "/maintenance/drafts/" + id_of(draft) + "/accept")->body);
  // 70 hours in 70 days is one hour a day, so the 100-hour valve interval from today's 1070 hours
  // comes due in 100 days.
  EXPECT_EQ(task["next_due_date"], days_from_today(100));
  EXPECT_NE(task["summary"].get<std::string>().find("about 7 hours a week"), std::string::npos)
      << task["summary"];
}

// Engine hours on a server of their own: readings are never deleted, so
// they would carry from one test into the next.
class EngineHoursApiTest : public MaintenanceApiTest {};

TEST_F(EngineHoursApiTest, ReadingsAreKeptNewestFirstAndAMeterDoesNotRunBackwards) {
  const auto post = [](const std::string& body) {
    return client().Post("/maintenance/engine-hours", auth(bob_), body, "application/json");
  };
  // One reading dated thirty days ago, then one with no date.
  auto first = post(json{{"hours", 1000}, {"date", days_from_today(-30)}}.dump());
  ASSERT_EQ(first->status, 201) << first->body;
  auto today = post(R"({"hours": 1030.5})");
  ASSERT_EQ(today->status, 201) << today->body;
  // With no date the reading is dated today, with no engine it is "main", and new_meter defaults
  // to false.
  EXPECT_EQ(json::parse(today->body)["date"], days_from_today(0));
  EXPECT_EQ(json::parse(today->body)["engine"], "main");
  EXPECT_EQ(json::parse(today->body)["new_meter"], false);

  struct Refused {
    std::string body;
    int status;
    std::string detail;  // in the detail
  };
  // Each body must be refused with the status shown and a detail containing the text shown. 990
  // today clashes with today's 1030.5, the nearest reading, not the older 1000. 1040 dated a day
  // before the 1000 reading exceeds that later reading. The other cases are a future date, a date
  // the calendar lacks, hours as text or below zero, a non-boolean new_meter, an empty engine,
  // broken JSON (400) and a body that is not an object.
  for (const auto& r : std::vector<Refused>{
           // Named against the nearest reading it clashes with, not the first.
           {json{{"hours", 990}}.dump(), 422,
            "less than the 1030.5 h recorded on " + days_from_today(0) +
                ", and an hour meter does not run backwards"},
           // More than a later reading is the same fault, seen from the other side.
           {json{{"hours", 1040}, {"date", days_from_today(-31)}}.dump(), 422,
            "more than the 1000 h recorded on " + days_from_today(-30)},
           {json{{"hours", 1100}, {"date", days_from_today(1)}}.dump(), 422, "future"},
           {json{{"hours", 1100}, {"date", "2026-02-30"}}.dump(), 422, "yyyy-MM-dd"},
           {R"({"hours": "1100"})", 422, "hours"},
           {R"({"hours": -1})", 422, "hours"},
           {R"({"hours": 1100, "new_meter": "yes"})", 422, "new_meter"},
           {R"({"hours": 1100, "engine": ""})", 422, "engine"},
           {R"({"hours": )", 400, ""},
           {R"([1100])", 422, ""},
       }) {
    const auto answer = post(r.body);
    EXPECT_EQ(answer->status, r.status) << r.body << ": " << answer->body;
    // find of an empty string returns 0, so cases with an empty detail only check that a detail
    // string is there.
    EXPECT_NE(json::parse(answer->body)["detail"].get<std::string>().find(r.detail),
              std::string::npos)
        << answer->body;
  }
  // A new meter starts again from its own reading, and does not run back either.
  ASSERT_EQ(post(R"({"hours": 5, "new_meter": true})")->status, 201);
  ASSERT_EQ(post(R"({"hours": 7})")->status, 201);
  EXPECT_EQ(post(R"({"hours": 6})")->status, 422);

  const json readings = get(bob_, "/maintenance/engine-hours");
  std::vector<double> hours;
  for (const auto& r : readings) hours.push_back(r["hours"].get<double>());
  // Newest first: the three readings of today come latest-entered first, before the 1000 from
  // thirty days ago.
  EXPECT_EQ(hours, (std::vector<double>{7, 5, 1030.5, 1000}));
  // The reading of 5 is the one marked as a new meter.
  EXPECT_EQ(readings[1]["new_meter"], true);
  // Readings belong to their user: alice_ has none.
  EXPECT_TRUE(get(alice_, "/maintenance/engine-hours").empty());  // Bob's alone
}

// On this suite's own server alice_ has no readings yet, so both accepted tasks start from dates
// alone.
TEST_F(EngineHoursApiTest, ReadingsDateHoursTasksAndCompleteMovesThem) {
  upload_manual();
  const std::string valves = id_of(draft_named("valve clearance"));  // every 100 hours
  const std::string impeller = id_of(draft_named("impeller"));       // 250 hours or 2 years
  for (const auto& id : {valves, impeller}) {
    ASSERT_EQ(patch(alice_, "/maintenance/drafts/" + id + "/accept")->status, 200);
  }
  const auto task = [](const std::string& id) {
    for (const auto& t : get(alice_, "/maintenance/tasks")) {
      if (id_of(t) == id) return t;
    }
    return json::object();
  };
  // With no readings, the hours-only valves task falls back to twelve months and has no due_hours.
  EXPECT_EQ(task(valves)["next_due_date"], months_from_today(12));
  EXPECT_FALSE(task(valves).contains("due_hours"));

  // A reading from New Entry and one from the Engine hours box: an hour a day.
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Oil top-up"},
                       {"service_date", days_from_today(-70)},
                       {"engine_hours", 1000}})
                ->status,
            201);
  // The history entry above gives 1000 hours seventy days ago, and this reading gives 1070 today:
  // 70 hours in 70 days, one hour a day.
  ASSERT_EQ(post_json(alice_, "/maintenance/engine-hours", {{"hours", 1070}})->status, 201);
  // Accepted today, the valves count from 1070 (the reading of today).
  EXPECT_EQ(task(valves)["due_hours"], 1170);
  // The valves are due at 1070 + 100 = 1170 hours, reached in 100 days at an hour a day.
  EXPECT_EQ(task(valves)["next_due_date"], days_from_today(100));
  // The impeller is due at 1070 + 250 = 1320 hours, 250 days away. That is sooner than the
  // two-year limit of about 730 days, so the hours decide.
  EXPECT_EQ(task(impeller)["due_hours"], 1320);
  EXPECT_EQ(task(impeller)["next_due_date"], days_from_today(250));  // before two years
  EXPECT_NE(task(impeller)["summary"].get<std::string>().find("whichever comes first"),
            std::string::npos)
      << task(impeller)["summary"];

  // A reading lower than today's on Complete is refused, and nothing is written.
  auto backwards = patch(alice_, "/maintenance/tasks/" + valves + "/complete",
                         json{{"engine_hours", 1060}}.dump());
  // 1060 is below today's 1070, so completion is refused; as the next checks show, neither a
  // history record nor a reading is added.
  EXPECT_EQ(backwards->status, 422);
  EXPECT_NE(json::parse(backwards->body)["detail"].get<std::string>().find("backwards"),
            std::string::npos);
  // History holds only the oil top-up entry, and the two readings are unchanged.
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 1u);
  EXPECT_EQ(get(alice_, "/maintenance/engine-hours").size(), 2u);

  // Done at 1090: due at 1190, a hundred days on at an hour a day (the 90
  // hours run in 70 days since, counted from today).
  auto completed = patch(alice_, "/maintenance/tasks/" + valves + "/complete",
                         json{{"engine_hours", 1090}}.dump());
  // Completed at 1090, the valves are next due at 1090 + 100 = 1190 hours.
  ASSERT_EQ(completed->status, 200) << completed->body;
  // The rate is now 90 hours in 70 days, 9/7 of an hour a day. 100 hours at that rate take 700/9,
  // about 77.8 days, which is checked below as 78.
  const json moved = json::parse(completed->body);
  EXPECT_EQ(moved["due_hours"], 1190);
  EXPECT_EQ(moved["engine_hours"], 1090);
  // The completion's reading joins the list, newest first.
  const json readings = get(alice_, "/maintenance/engine-hours");
  ASSERT_EQ(readings.size(), 3u);
  EXPECT_EQ(readings[0]["hours"], 1090);
  // 90 hours in 70 days: 100 more take 78 days.
  EXPECT_EQ(moved["next_due_date"], days_from_today(78));
  const json history = get(alice_, "/maintenance/history");
  // There are two history records now, the oil top-up and the valves completion. The impeller's
  // 1320 is 230 hours past the new 1090 reading; at 9/7 an hour a day that is 230 × 7 / 9, about
  // 178.9 days, checked as 179.
  ASSERT_EQ(history.size(), 2u);
  // The completion's history record keeps the hours the work was done at, but no due count.
  EXPECT_EQ(history[0]["engine_hours"], 1090);
  EXPECT_FALSE(history[0].contains("due_hours"));
  // The impeller moved with the new reading: 230 hours to go at 9/7 an hour a day.
  EXPECT_EQ(task(impeller)["next_due_date"], days_from_today(179));
}

TEST_F(MaintenanceApiTest, DraftEditsApplyAndRefuseBadInput) {
  upload_manual();
  const std::string id = id_of(draft_named("anodes"));
  // Task, interval, equipment and summary are all edited at once; a status of draft is allowed in
  // an edit.
  auto edited = patch(alice_, "/maintenance/drafts/" + id + "/edit",
                      json{{"task", "Replace shaft anode"},
                           {"interval", "every 3 months"},
                           {"equipment", "Propeller shaft"},
                           {"status", "draft"},
                           {"summary", "Replace the shaft anode."}}
                          .dump());
  ASSERT_EQ(edited->status, 200) << edited->body;
  const json record = json::parse(edited->body);
  EXPECT_EQ(record["task"], "Replace shaft anode");
  EXPECT_EQ(record["equipment"], "Propeller shaft");
  // page_number is not among the edited fields and is kept.
  EXPECT_EQ(record["page_number"], 1);  // where it came from stays

  struct Bad {
    std::string path;
    std::string body;
    int status;
  };
  // Wrong types, an empty task, a status an edit may not set, a non-object body and broken JSON
  // are refused. An unknown or non-numeric id, and a draft's id used on the task route, are
  // answered with 404. Each refusal carries a detail.
  for (const auto& bad : std::vector<Bad>{
           {"/maintenance/drafts/" + id + "/edit", R"({"task": 5})", 422},
           {"/maintenance/drafts/" + id + "/edit", R"({"task": ""})", 422},
           {"/maintenance/drafts/" + id + "/edit", R"({"status": "completed"})", 422},
           {"/maintenance/drafts/" + id + "/edit", R"([1, 2])", 422},
           {"/maintenance/drafts/" + id + "/edit", "{not json", 400},
           {"/maintenance/drafts/999999/edit", R"({"task": "x"})", 404},
           {"/maintenance/drafts/abc/accept", "", 404},
           {"/maintenance/tasks/" + id + "/complete", "", 404},  // a draft is not a task yet
       }) {
    auto result = patch(alice_, bad.path, bad.body);
    EXPECT_EQ(result->status, bad.status) << bad.path << " " << bad.body;
    EXPECT_TRUE(json::parse(result->body).contains("detail"));
  }
  // Another user's draft does not exist for them.
  EXPECT_EQ(patch(bob_, "/maintenance/drafts/" + id + "/accept")->status, 404);
  EXPECT_EQ(client().Delete("/maintenance/" + id, auth(bob_))->status, 404);
  // All four drafts remain: neither the refused edits nor bob_'s delete removed one.
  EXPECT_EQ(get(alice_, "/maintenance/drafts").size(), 4u);
}

TEST_F(MaintenanceApiTest, InvoiceUploadReadsFieldsAndServesTheFileToItsOwnerOnly) {
  auto uploaded = upload(alice_, "/maintenance/upload", "invoice 1042.txt", kInvoiceText);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  const json result = json::parse(uploaded->body);
  const json fields = result["extracted_fields"];
  EXPECT_EQ(fields["invoice_number"], "INV-2026-0412");
  // The invoice's day-first date comes back in year-month-day form.
  EXPECT_EQ(fields["date"], "2026-04-03");
  // The total is read from the line with the currency sign, not from the subtotal or VAT lines.
  EXPECT_DOUBLE_EQ(fields["total_cost"].get<double>(), 282.0);
  EXPECT_NE(fields["supplier"].get<std::string>().find("Solent Marine"), std::string::npos);
  const std::string name = result["invoice_filename"];
  EXPECT_EQ(name, "invoice 1042.txt");

  // The same name again gets a name of its own.
  const json second =
      json::parse(upload(alice_, "/maintenance/upload", "invoice 1042.txt", kInvoiceText)->body);
  // A second upload under an existing name is stored with " (2)" before the extension.
  EXPECT_EQ(second["invoice_filename"], "invoice 1042 (2).txt");

  // The space in the name is percent-encoded in the path. The file comes back byte for byte, as
  // text/plain.
  auto served = client().Get("/maintenance/invoices/invoice%201042.txt", auth(alice_));
  ASSERT_EQ(served->status, 200);
  EXPECT_EQ(served->body, kInvoiceText);
  EXPECT_EQ(served->get_header_value("Content-Type"), "text/plain");
  // An unknown name, percent-encoded parent-directory paths and the server's database filename all
  // answer 404.
  for (const std::string& path : {std::string("/maintenance/invoices/made-up.pdf"),
                                  std::string("/maintenance/invoices/..%2Fkeelory.db"),
                                  std::string("/maintenance/invoices/%2E%2E"),
                                  std::string("/maintenance/invoices/keelory.db")}) {
    EXPECT_EQ(client().Get(path, auth(alice_))->status, 404) << path;
  }
  // bob_ cannot fetch alice_'s invoice by its name.
  EXPECT_EQ(client().Get("/maintenance/invoices/invoice%201042.txt", auth(bob_))->status, 404);

  // Invoices are not library documents, and the library's manuals are not invoices.
  const json library = get(alice_, "/documents/");
  // The two invoices also show in the library, marked with source maintenance.
  ASSERT_EQ(library.size(), 2u);
  EXPECT_EQ(library[0]["source"], "maintenance");
  upload(alice_, "/documents/upload", "manual.txt", kManualPageText, "Engines");
  // A library upload adds a third document but is not served as an invoice.
  EXPECT_EQ(get(alice_, "/documents/").size(), 3u);
  EXPECT_EQ(client().Get("/maintenance/invoices/manual.txt", auth(alice_))->status, 404);
}

TEST_F(MaintenanceApiTest, InvoiceUploadRefusalsLeaveNothingBehind) {
  // The count is taken first, to show that no refusal below leaves a stored file behind.
  const std::size_t files_before = stored_file_count();
  struct Case {
    std::string filename;
    std::string bytes;
    int status;
  };
  // Readable text without invoice fields is refused with 422, a .pdf name on content the server
  // does not take with 415, and an empty file with 422. Each refusal gives a detail.
  for (const auto& c : std::vector<Case>{
           {"windlass.txt", kManualPageText, 422},  // readable, but no invoice
           {"invoice.pdf",
            std::string("\x7f"
                        "ELF\x02\x01\x01",
                        7) +
                std::string(64, '\0'),
            415},
           {"invoice.txt", "", 422},
       }) {
    auto result = upload(alice_, "/maintenance/upload", c.filename, c.bytes);
    EXPECT_EQ(result->status, c.status) << c.filename << " " << result->body;
    EXPECT_FALSE(json::parse(result->body)["detail"].get<std::string>().empty());
  }
  // A JSON body with no multipart file is refused with 422.
  EXPECT_EQ(client().Post("/maintenance/upload", auth(alice_), "{}", "application/json")->status,
            422);
  // Nothing reached the library, and the stored file count is unchanged.
  EXPECT_EQ(get(alice_, "/documents/").size(), 0u);
  EXPECT_EQ(stored_file_count(), files_before);
}

TEST_F(MaintenanceApiTest, AcceptedTasksCountFromTheSameWorkInTheHistory) {
  const std::string invoice_text =
      "Harbour Marine Services Ltd\n\nINVOICE\nInvoice No: INV-24-0871\nInvoice Date: "
      "14/03/2024\n\nWork carried out: Engine service; oil, filter and impeller changed.\n\n"
      "Impeller kit          1    45.00\n"
      "Engine oil 5 L        1    38.50\n"
      "Labour 2.5 h               162.50\n"
      "Total                £246.00\n";
  const auto uploaded = upload(alice_, "/maintenance/upload", "impeller.txt", invoice_text);
  ASSERT_EQ(uploaded->status, 200) << uploaded->body;
  const json invoice = json::parse(uploaded->body);
  const json& fields = invoice["extracted_fields"];
  // Item lines become parts_used; the labour line is left out even though it also carries a price.
  EXPECT_EQ(fields["parts_used"], json({"Impeller kit", "Engine oil 5 L"}));  // no labour
  EXPECT_EQ(fields["system"], "Propulsion");
  // A history record built from the invoice's extracted fields and linked to the invoice by
  // invoice_filename.
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Engine service"},
                       {"summary", fields["service_description"]},
                       {"equipment", fields["system"]},
                       {"service_date", fields["date"]},
                       {"invoice_filename", invoice["invoice_filename"]}})
                ->status,
            201);

  // The manual's drafts are made after that history record exists.
  upload_manual();
  // The impeller's due date must lie after the invoice's service date and no later than two years
  // after it, since engine hours kept from earlier tests may bring it sooner. Its
  // last_completed_date is the invoice's date. The fuel filter and anodes are not matched to the
  // invoice and count from today.
  struct Case {
    std::string words;
    std::string next_due;  // at the latest
    std::optional<std::string> last_completed;
  } cases[] = {
      // Changed on the invoice: due two years (the calendar part of "250
      // hours or two years") from 14 March 2024, or sooner by the hours the
      // earlier tests recorded; overdue either way.
      {"impeller", "2026-03-14", "2024-03-14"},
      // The invoice's "filter" is not the fuel filter element, nor are anodes on it.
      {"fuel filter", months_from_today(12), std::nullopt},
      {"anodes", months_from_today(6), std::nullopt},
  };
  for (const auto& c : cases) {
    auto accepted = patch(alice_, "/maintenance/drafts/" + id_of(draft_named(c.words)) + "/accept");
    ASSERT_EQ(accepted->status, 200) << accepted->body;
    const json task = json::parse(accepted->body);
    // Dates in year-month-day text sort as strings in date order, so EXPECT_LE and EXPECT_GT
    // compare them as dates.
    const auto next_due = task["next_due_date"].get<std::string>();
    if (c.last_completed) {
      EXPECT_LE(next_due, c.next_due) << c.words;
      EXPECT_GT(next_due, *c.last_completed) << c.words;
    } else {
      EXPECT_EQ(next_due, c.next_due) << c.words;
    }
    // A missing and a null last_completed_date both count as none.
    EXPECT_EQ(task.contains("last_completed_date") && !task["last_completed_date"].is_null()
                  ? std::optional(task["last_completed_date"].get<std::string>())
                  : std::nullopt,
              c.last_completed)
        << c.words;
  }
  // The history record answers to the invoice's number.
  EXPECT_EQ(get(alice_, "/maintenance/history")[0]["invoice_number"], "INV-24-0871");
}

TEST_F(MaintenanceApiTest, ManualEntriesJoinTheHistoryNewestFirst) {
  const json invoice =
      json::parse(upload(alice_, "/maintenance/upload", "impeller.txt", kInvoiceText)->body);
  const json entry = {{"task", "Replaced raw-water pump impeller"},
                      {"interval", "monthly"},
                      {"equipment", "Propulsion"},
                      {"status", "confirmed"},
                      {"summary", "Replaced raw-water pump impeller"},
                      {"technician", "Solent Marine Services Ltd"},
                      {"cost", 282},
                      {"service_date", "2026-04-03"},
                      {"invoice_filename", invoice["invoice_filename"]}};
  // Although sent as confirmed with an interval, an added entry is stored as completed, with
  // last_completed_date taken from service_date.
  auto added = post_json(alice_, "/maintenance/add", entry);
  ASSERT_EQ(added->status, 201) << added->body;
  const json record = json::parse(added->body);
  EXPECT_EQ(record["status"], "completed");
  EXPECT_EQ(record["last_completed_date"], "2026-04-03");
  // The invoice_filename is the stored name of the uploaded invoice.
  EXPECT_EQ(record["invoice_filename"], "impeller.txt");
  // The whole number 282 comes back as the number 282.0.
  EXPECT_EQ(record["cost"], 282.0);

  // A cost of 0 is kept, and a null technician is accepted.
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Antifouling"},
                       {"cost", 0},
                       {"technician", nullptr},
                       {"service_date", "2026-05-20"}})
                ->status,
            201);
  // An entry with only a task and a date is enough.
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Winter lay-up"}, {"service_date", "2025-11-02"}})
                ->status,
            201);
  // History is ordered by service date, newest first, not by when the entries were added.
  const json history = get(alice_, "/maintenance/history");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0]["task"], "Antifouling");
  EXPECT_EQ(history[0]["cost"], 0.0);
  EXPECT_EQ(history[1]["task"], "Replaced raw-water pump impeller");
  EXPECT_EQ(history[2]["task"], "Winter lay-up");
  // The record made from the invoice carries its number, for searching the history by it.
  EXPECT_EQ(history[1]["invoice_number"], "INV-2026-0412");
  // An entry with no invoice has no invoice_number key at all.
  EXPECT_FALSE(history[0].contains("invoice_number"));
  EXPECT_EQ(get(alice_, "/maintenance/tasks").size(), 0u);  // an entry is work done, not a task

  struct Bad {
    json body;
    std::string why;
  };
  // Each of these is refused with 422: no text in summary or task (whitespace counts as none), a
  // cost as text or below zero, a day-first date, a draft status, an invoice filename this user
  // has not uploaded, and negative engine hours.
  for (const auto& bad : std::vector<Bad>{
           {{{"summary", ""}, {"task", "  "}}, "no text"},
           {{{"task", "x"}, {"cost", "12"}}, "cost as text"},
           {{{"task", "x"}, {"cost", -1}}, "negative cost"},
           {{{"task", "x"}, {"service_date", "03/04/2026"}}, "date form"},
           {{{"task", "x"}, {"status", "draft"}}, "a draft is no entry"},
           {{{"task", "x"}, {"invoice_filename", "someone-elses.pdf"}}, "unknown invoice"},
           {{{"task", "x"}, {"engine_hours", -5}}, "negative hours"},
       }) {
    EXPECT_EQ(post_json(alice_, "/maintenance/add", bad.body)->status, 422) << bad.why;
  }
  // Work done cannot lie ahead: tomorrow is refused, today is fine.
  const auto tomorrow = format_calendar_date(advance(local_today(), 0, 1));
  const auto future = post_json(alice_, "/maintenance/add",
                                {{"task", "x"}, {"service_date", tomorrow}});
  EXPECT_EQ(future->status, 422);
  EXPECT_EQ(json::parse(future->body)["detail"], "The service date cannot be in the future.");
  EXPECT_EQ(post_json(alice_, "/maintenance/add", {{"task", "x"}, {"service_date", "9999-01-14"}})
                ->status,
            422);
  // Bob cannot attach Alice's invoice.
  EXPECT_EQ(post_json(bob_, "/maintenance/add",
                      {{"task", "x"}, {"invoice_filename", invoice["invoice_filename"]}})
                ->status,
            422);
  // None of the refused entries was stored.
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 3u);

  // Deleting the record answers it and takes its invoice along.
  auto removed = client().Delete("/maintenance/" + id_of(record), auth(alice_));
  // Delete answers with the removed record. A second delete of the same id is 404, and the linked
  // invoice file is gone too.
  ASSERT_EQ(removed->status, 200);
  EXPECT_EQ(json::parse(removed->body)["task"], "Replaced raw-water pump impeller");
  EXPECT_EQ(client().Delete("/maintenance/" + id_of(record), auth(alice_))->status, 404);
  EXPECT_EQ(client().Get("/maintenance/invoices/impeller.txt", auth(alice_))->status, 404);
}

TEST_F(MaintenanceApiTest, TheAssistantCitesTheHistory) {
  // The invoice is uploaded as a PDF, so the chat reference can point at it through document_id.
  const json invoice = json::parse(
      upload(alice_, "/maintenance/upload", "impeller.pdf",
             make_pdf({text_page({"Solent Marine Services Ltd", "INVOICE",
                                  "Invoice No: INV-2026-0412", "Invoice Date: 03/04/2026",
                                  "Replaced raw-water pump impeller", "Total GBP 282.00"})}))
          ->body);
  // One history record linked to the invoice, and one below with no invoice.
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Replaced raw-water pump impeller"},
                       {"summary", "Replaced raw-water pump impeller"},
                       {"service_date", "2026-04-03"},
                       {"invoice_filename", invoice["invoice_filename"]}})
                ->status,
            201);
  ASSERT_EQ(post_json(alice_, "/maintenance/add",
                      {{"task", "Serviced the windlass"}, {"service_date", "2026-05-01"}})
                ->status,
            201);
  // A service log, posted through its own route rather than as maintenance history.
  const json log = json::parse(
      post_json(alice_, "/service-logs",
                {{"system", "Bilge pump"},
                 {"technician", "Harbour Electrics Ltd"},
                 {"date", "2026-03-10"},
                 {"details", "Replaced the float switch and cleaned the strum box."}})
          ->body);
  // The manual is uploaded last, so the question about the impeller interval can be answered from
  // it.
  upload_manual();

  struct Case {
    std::string question;
    std::string source_type;  // of the first reference
    std::string in_reply;
  };
  // Each question must cite a source of the given type first, and the reply must contain the given
  // text; dates are written out with the month's name.
  for (const auto& c : std::vector<Case>{
           {"When was the impeller last changed?", "maintenance", "3 April 2026"},
           {"Who last serviced the windlass?", "maintenance", "1 May 2026"},
           {"How often should the impeller be replaced?", "document", "250 hours"},
           {"who fixed the bilge pump float switch", "service_log", "Harbour Electrics Ltd"},
       }) {
    auto answered = post_json(alice_, "/chat/", {{"message", c.question}, {"mode", "offline"}});
    ASSERT_EQ(answered->status, 200) << answered->body;
    const json reply = json::parse(answered->body);
    ASSERT_FALSE(reply["references"].empty()) << c.question << "\n" << reply.dump(2);
    const json& first = reply["references"][0];
    EXPECT_EQ(first["source_type"], c.source_type) << c.question;
    EXPECT_NE(reply["reply"].get<std::string>().find(c.in_reply), std::string::npos)
        << c.question << "\n"
        << reply["reply"];
  }
  // A record with an invoice cites the invoice, which opens; one without cites the record.
  const json impeller = json::parse(
      post_json(alice_, "/chat/",
                {{"message", "When was the impeller last changed?"}, {"mode", "offline"}})
          ->body);
  const json& cited = impeller["references"][0];
  // A record with an invoice is cited through the invoice's document id and filename, with the
  // service date in the label.
  EXPECT_EQ(cited["source_id"], invoice["document_id"]);
  EXPECT_EQ(cited["source_name"], "impeller.pdf");
  EXPECT_NE(cited["label"].get<std::string>().find("3 April 2026"), std::string::npos);
  const json windlass = json::parse(
      post_json(alice_, "/chat/",
                {{"message", "When was the windlass last serviced?"}, {"mode", "offline"}})
          ->body);
  // A record with no invoice is cited under a fixed name.
  EXPECT_EQ(windlass["references"][0]["source_name"], "Maintenance record");
  // A service log is cited as one, by its id, which opens it.
  const json bilge = json::parse(
      post_json(alice_, "/chat/",
                {{"message", "when was the bilge pump serviced"}, {"mode", "offline"}})
          ->body);
  ASSERT_FALSE(bilge["references"].empty()) << bilge.dump(2);
  EXPECT_EQ(bilge["references"][0]["source_type"], "service_log");
  // The service log is cited by the id returned when it was created.
  EXPECT_EQ(bilge["references"][0]["source_id"], log["id"]);
  // The reply writes the log's date out with the month's name.
  EXPECT_NE(bilge["reply"].get<std::string>().find("10 March 2026"), std::string::npos)
      << bilge["reply"];
}

}  // namespace
