// Record identity on writes, through HTTP against real keelory-api processes
// in both roles: the records served carry their sync_id, and a change or
// deletion that names its record by X-Keelory-Sync-Id lands on that record
// or on none.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api_server_process.h"

using json = nlohmann::json;

namespace {

// The exact body every refused write must return: an object whose only field is "detail" holding
// this text.
const std::string kChanged =
    "This record changed while the connection switched. Reload and try again.";

// Eight service intervals, one draft each once the manual has been read.
const std::string kManual =
    "Auxiliary engine service schedule\n"
    "Check the valve clearance every 100 hours.\n"
    "Replace the fuel filter element annually.\n"
    "Inspect the zinc anodes every 6 months.\n"
    "Replace the raw-water pump impeller every 250 hours.\n"
    "Change the engine oil every 200 hours.\n"
    "Inspect the drive belt every 50 hours.\n"
    "Replace the air filter every 500 hours.\n"
    "Flush the coolant every two years.\n";

// Record keys come back either as JSON strings or as integers; both are turned into the text used
// in paths and comparisons, so 42 and "42" both give "42".
std::string key_text(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::to_string(value.get<long long>());
}

// Each test runs once per role given to INSTANTIATE_TEST_SUITE_P, against a server process of its
// own.
class RecordWrites : public ::testing::TestWithParam<const char*> {
 public:
  void SetUp() override {
    // The role reaches the server as the KEELORY_ROLE environment variable, so one test body
    // covers both the "local" and "cloud" processes.
    server_ = std::make_unique<ApiServerProcess>(
        std::map<std::string, std::string>{{"KEELORY_ROLE", GetParam()}});
    server_->add_user("alice@example.com", "alice password");
    server_->add_user("bob@example.com", "bob password 2");
    // alice_ is the owner of every record the tests make; bob_ exists only to show that another
    // user's request cannot reach those records.
    alice_ = auth(server_->sign_in("alice@example.com", "alice password"));
    bob_ = auth(server_->sign_in("bob@example.com", "bob password 2"));
  }

  static httplib::Headers auth(const std::string& signed_in) {
    return ApiServerProcess::bearer(signed_in);
  }
  // The headers are taken by value, so adding the sync-id header never changes the alice_ or bob_
  // member it was built from.
  static httplib::Headers with(httplib::Headers headers, const std::string& sync_id) {
    headers.emplace("X-Keelory-Sync-Id", sync_id);
    return headers;
  }

  // A failed request or a 404 yields null rather than a test failure; the read helpers rely on
  // this to report a deleted record as gone.
  json get(const std::string& path) {
    auto result = server_->client().Get(path, alice_);
    if (!result || result->status == 404) return nullptr;
    EXPECT_EQ(result->status, 200) << path;
    return json::parse(result->body);
  }
  json post(const std::string& path, const json& body) {
    auto result = server_->client().Post(path, alice_, body.dump(), "application/json");
    // Any 2xx status counts as success; on a transport failure an empty json is returned so the
    // caller can go on and fail on its own checks.
    EXPECT_TRUE(result && result->status / 100 == 2) << path;
    return result ? json::parse(result->body) : json();
  }
  // The record keyed `key` in a list, or null.
  static json find_in(const json& list, const char* key_name, const std::string& key) {
    // A null list, such as from a 404 in get, finds nothing instead of throwing.
    if (!list.is_array()) return nullptr;
    for (const auto& record : list) {
      if (key_text(record[key_name]) == key) return record;
    }
    return nullptr;
  }
  // A maintenance record in whichever list it is now.
  json maintenance_record(const std::string& id) {
    // The lists are searched in this order, so a draft that has been accepted is still found once
    // it moves to the tasks list.
    for (const char* list : {"/maintenance/drafts", "/maintenance/tasks", "/maintenance/history"}) {
      if (auto found = find_in(get(list), "id", id); !found.is_null()) return found;
    }
    return nullptr;
  }

  json make_document() {
    // The counter is shared by every test in the process, so each upload has its own file name and
    // content.
    static int count = 0;
    httplib::MultipartFormDataItems items{
        {"file", "Bilge pump notes " + std::to_string(++count) + "\n",
         "notes-" + std::to_string(count) + ".txt", "text/plain"},
        {"system_tag", "Plumbing", "", ""}};
    auto result = server_->client().Post("/documents/upload", alice_, items);
    EXPECT_EQ(result->status, 200) << result->body;
    return json::parse(result->body);
  }
  // Drafts come from a manual's text; it is read in the background.
  json make_draft() {
    // Only the first call uploads the manual; later calls take drafts from the cache filled here.
    if (drafts_.empty()) {
      httplib::MultipartFormDataItems items{{"file", kManual, "aux-engine.txt", "text/plain"},
                                            {"system_tag", "Engines", "", ""}};
      EXPECT_EQ(server_->client().Post("/documents/upload", alice_, items)->status, 200);
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      // The manual has eight intervals, so polling every 50 ms stops once eight drafts are listed,
      // or after 120 seconds with however many have appeared.
      while (drafts_.size() < 8 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drafts_ = get("/maintenance/drafts");
      }
    }
    // If the wait ran out with no drafts, an empty object is returned after recording the failure,
    // and the caller's key lookups then fail on their own.
    if (drafts_.empty()) {
      ADD_FAILURE() << "the manual gave no drafts";
      return json::object();
    }
    json draft = drafts_.back();
    // Removes the last element by index, so each draft is handed out once; the four draft-based
    // cases each take two, using all eight.
    drafts_.erase(drafts_.size() - 1);
    return draft;
  }
  // The draft is accepted with no sync-id header, and the accept response is used as the new task
  // record.
  json make_task() {
    auto accepted =
        server_->client().Patch("/maintenance/drafts/" + key_text(make_draft()["id"]) + "/accept",
                                alice_, "", "application/json");
    return json::parse(accepted->body);
  }
  // A null session_id with offline mode starts a new session; the response carries the session_id
  // and sync_id used later.
  json make_chat_session() {
    return post("/chat/", {{"message", "How often is the impeller replaced?"},
                           {"system_tag", nullptr},
                           {"mode", "offline"},
                           {"session_id", nullptr}});
  }

  std::unique_ptr<ApiServerProcess> server_;
  httplib::Headers alice_;
  httplib::Headers bob_;
  json drafts_ = json::array();
};

// One change or deletion of one record kind.
struct WriteCase {
  const char* name;
  // Selects the field of the made record that holds its key, which is then used both in the
  // request path and to find the record in lists.
  const char* key_name;  // "id" or "session_id"
  // Called twice per case, to make the record acted on and the record whose sync_id is named in
  // the refused write.
  std::function<json(RecordWrites&)> make;
  // The request acting on the record keyed `key`.
  std::function<httplib::Result(httplib::Client&, const std::string& key, const httplib::Headers&)>
      write;
  // The record as the server lists it now; null when it is gone.
  std::function<json(RecordWrites&, const std::string& key)> read;
};

// Documents are found through the full list, since no single-document read is used here.
json document_read(RecordWrites& test, const std::string& id) {
  json record = test.find_in(test.get("/documents/"), "id", id);
  // What its reading has come to moves on by ittest.
  if (record.is_object()) {
    // These fields change as the background reading goes on, so they are dropped to keep
    // before-and-after comparisons from differing for that reason alone.
    for (const char* field : {"text_status", "text_detail", "ocr_pages"}) record.erase(field);
  }
  return record;
}

// Drafts, tasks and history are all searched, so the result stays the same record wherever a write
// moves it.
json maintenance_read(RecordWrites& test, const std::string& id) {
  return test.maintenance_record(id);
}

json service_log_read(RecordWrites& test, const std::string& id) {
  return test.get("/service-logs/" + id);
}

json chat_session_read(RecordWrites& test, const std::string& id) {
  json session = test.find_in(test.get("/chat/history/sessions/"), "session_id", id);
  // The exchanges are attached so that asking in a session changes what is read, which the test
  // needs to see the write land.
  if (session.is_object()) session["exchanges"] = test.get("/chat/history/" + id);
  return session;
}

httplib::Result patch(httplib::Client& client, const std::string& path,
                      const httplib::Headers& headers, const json& body = json::object()) {
  return client.Patch(path, headers, body.dump(), "application/json");
}

const std::vector<WriteCase>& write_cases() {
  // Built once and kept; the cases run in this order, and the draft-based ones draw on the
  // fixture's draft cache, which holds exactly enough for them.
  static const std::vector<WriteCase> cases = {
      {"delete a document", "id", [](RecordWrites& t) { return t.make_document(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return client.Delete("/documents/" + id, headers);
       },
       document_read},
      {"accept a draft", "id", [](RecordWrites& t) { return t.make_draft(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return patch(client, "/maintenance/drafts/" + id + "/accept", headers);
       },
       maintenance_read},
      {"edit a draft", "id", [](RecordWrites& t) { return t.make_draft(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return patch(client, "/maintenance/drafts/" + id + "/edit", headers,
                      {{"task", "Check the valve clearance and the rocker cover gasket"}});
       },
       maintenance_read},
      {"complete a task", "id", [](RecordWrites& t) { return t.make_task(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return patch(client, "/maintenance/tasks/" + id + "/complete", headers,
                      {{"engine_hours", 1234.5}});
       },
       maintenance_read},
      {"reschedule a task", "id", [](RecordWrites& t) { return t.make_task(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         // The new date goes in the query string, and the body is empty.
         return client.Patch("/maintenance/tasks/" + id + "/reschedule?new_date=2031-05-01",
                             headers, "", "application/json");
       },
       maintenance_read},
      {"delete a maintenance record", "id",
       [](RecordWrites& t) {
         return t.post("/maintenance/add",
                       {{"task", "Antifouled the hull"}, {"service_date", "2026-04-02"}});
       },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return client.Delete("/maintenance/" + id, headers);
       },
       maintenance_read},
      {"change a service log", "id",
       [](RecordWrites& t) {
         return t.post(
             "/service-logs",
             {{"system", "Steering"}, {"technician", "Mara"}, {"details", "Greased the quadrant"}});
       },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return client.Put("/service-logs/" + id, headers,
                           json{{"system", "Steering"},
                                {"technician", "Mara"},
                                {"details", "Greased the quadrant and the cables"}}
                               .dump(),
                           "application/json");
       },
       service_log_read},
      {"delete a service log", "id",
       [](RecordWrites& t) {
         return t.post("/service-logs",
                       {{"system", "Rigging"}, {"technician", "Jon"}, {"details", "Tuned"}});
       },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return client.Delete("/service-logs/" + id, headers);
       },
       service_log_read},
      {"delete a chat session", "session_id", [](RecordWrites& t) { return t.make_chat_session(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         return client.Delete("/chat/history/" + id, headers);
       },
       chat_session_read},
      {"ask in a chat session", "session_id", [](RecordWrites& t) { return t.make_chat_session(); },
       [](httplib::Client& client, const std::string& id, const httplib::Headers& headers) {
         // Asking again names the existing session in the body, so the write is keyed by the
         // session_id and not by a path.
         return client.Post("/chat/", headers,
                            json{{"message", "And the anodes?"},
                                 {"system_tag", nullptr},
                                 {"mode", "offline"},
                                 {"session_id", id}}
                                .dump(),
                            "application/json");
       },
       chat_session_read},
  };
  return cases;
}

TEST_P(RecordWrites, LandOnTheNamedRecordOrOnNone) {
  auto client = server_->client();
  for (const auto& c : write_cases()) {
    SCOPED_TRACE(c.name);
    // Two records of the kind: `mine` is acted on by its key, while the
    // client holds the sync_id of `other` (the record that had that key on
    // the other service).
    const json mine = c.make(*this);
    const json other = c.make(*this);
    const std::string key = key_text(mine[c.key_name]);
    const std::string other_key = key_text(other[c.key_name]);
    const json mine_before = c.read(*this, key);
    const json other_before = c.read(*this, other_key);
    ASSERT_TRUE(mine_before.is_object());
    // Served records carry their sync_id, the same wherever they are read.
    ASSERT_TRUE(mine["sync_id"].is_string());
    EXPECT_EQ(mine_before["sync_id"], mine["sync_id"]);
    EXPECT_NE(mine["sync_id"], other["sync_id"]);
    const std::string sync_id = mine["sync_id"];

    // Mine's key with other's sync_id must be refused with 409, and neither record may change.
    auto refused = c.write(client, key, with(alice_, other["sync_id"].get<std::string>()));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409) << refused->body;
    EXPECT_EQ(json::parse(refused->body), json({{"detail", kChanged}}));
    EXPECT_EQ(c.read(*this, key), mine_before);
    EXPECT_EQ(c.read(*this, other_key), other_before);

    // Another user's record stays unknown, whatever sync_id is named.
    auto foreign = c.write(client, key, with(bob_, sync_id));
    EXPECT_EQ(foreign->status, 404) << foreign->body;
    EXPECT_EQ(c.read(*this, key), mine_before);

    // With the matching sync_id the write must succeed and change the record; for deletions the
    // read becomes null, which also differs from before.
    auto applied = c.write(client, key, with(alice_, sync_id));
    EXPECT_EQ(applied->status / 100, 2) << applied->body;
    EXPECT_NE(c.read(*this, key), mine_before);
    const json answer = json::parse(applied->body);
    // The sync_id echo is checked only when the answer carries the record's key and the case name
    // does not begin with "delete".
    if (answer.contains(c.key_name) && std::string(c.name).find("delete") != 0) {
      EXPECT_EQ(answer["sync_id"], sync_id);
    }

    // Without the header (older clients, scripts): the key alone, as before.
    auto plain = c.write(client, other_key, alice_);
    EXPECT_EQ(plain->status / 100, 2) << plain->body;
    EXPECT_NE(c.read(*this, other_key), other_before);
  }
}

// One record of each kind is made first so that every listed endpoint has at least one entry to
// check.
TEST_P(RecordWrites, ListsCarrySyncIds) {
  make_document();
  make_task();
  post("/maintenance/add", {{"task", "Serviced the winches"}});
  post("/service-logs", {{"system", "Deck"}, {"technician", "Mara"}, {"details", "Winches"}});
  make_chat_session();
  for (const char* path :
       {"/documents/", "/maintenance/drafts", "/maintenance/tasks", "/maintenance/history",
        "/maintenance/calendar", "/service-logs", "/chat/history/sessions/"}) {
    SCOPED_TRACE(path);
    const json list = get(path);
    // An empty list fails here, so the check below cannot pass by having nothing to inspect.
    ASSERT_TRUE(list.is_array() && !list.empty());
    for (const auto& record : list) {
      EXPECT_TRUE(record["sync_id"].is_string() && !record["sync_id"].get<std::string>().empty())
          << record.dump();
    }
  }
}

// A cross-origin preflight for a PUT naming the sync-id header must get 204 and list that header
// as allowed.
TEST_P(RecordWrites, PreflightAllowsTheHeader) {
  auto preflight = server_->client().Options(
      "/service-logs/1", {{"Origin", "keelory://localhost"},
                          {"Access-Control-Request-Method", "PUT"},
                          {"Access-Control-Request-Headers", "authorization, x-keelory-sync-id"}});
  EXPECT_EQ(preflight->status, 204);
  // The search is case-sensitive, so the allowed-headers value must spell the header as
  // X-Keelory-Sync-Id.
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("X-Keelory-Sync-Id"),
            std::string::npos);
}

// The name generator uses the role string, so each instance of a test is labelled "local" or
// "cloud".
INSTANTIATE_TEST_SUITE_P(BothRoles, RecordWrites, ::testing::Values("local", "cloud"),
                         [](const auto& role) { return std::string(role.param); });

}  // namespace
