// One write per action and one document per file, through HTTP against a
// real keelory-api process: a repeated Idempotency-Key is answered with the
// first answer (also when the server was killed before it could answer), and
// a file uploaded again names the document it already is.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "api_server_process.h"
#include "core/random.h"

using json = nlohmann::json;

namespace {

// The same bytes go into every upload in this file under different filenames, so the duplicate
// checks below can only be matched on content; the tests expect this text to yield three drafts.
const std::string kManual =
    "Windlass and engine service schedule\n"
    "Check the valve clearance every 100 hours.\n"
    "Replace the fuel filter element annually.\n"
    "Inspect the zinc anodes every 6 months.\n";

// Each test gets its own server process with two users already signed in, so counts such as
// "history has 1 entry" start from an empty store.
class IdempotencyHttp : public ::testing::Test {
 protected:
  // Bob's password differs from Alice's, so each bearer header below can only come from its own
  // sign-in.
  void SetUp() override {
    server_ = std::make_unique<ApiServerProcess>();
    server_->add_user("alice@example.com", "alice password");
    server_->add_user("bob@example.com", "bob password 2");
    alice_ = auth(server_->sign_in("alice@example.com", "alice password"));
    bob_ = auth(server_->sign_in("bob@example.com", "bob password 2"));
  }

  static httplib::Headers auth(const std::string& signed_in) {
    return ApiServerProcess::bearer(signed_in);
  }
  // Takes the headers by value, so alice_ and bob_ stay unkeyed and each call gets its own copy
  // with the key added.
  static httplib::Headers keyed(httplib::Headers headers, const std::string& key) {
    headers.emplace("Idempotency-Key", key);
    return headers;
  }
  // Uses EXPECT rather than ASSERT so the test keeps running; on no answer it returns an empty
  // array, whose size of 0 then fails the caller's count check instead of crashing.
  json get(const httplib::Headers& who, const std::string& path) {
    auto result = server_->client().Get(path, who);
    EXPECT_TRUE(result && result->status == 200) << path;
    return result ? json::parse(result->body) : json::array();
  }
  // Always uploads as Alice with the Engines tag; the result goes back unchecked, so callers must
  // test the status before reading the body.
  httplib::Result upload(const std::string& filename) {
    httplib::MultipartFormDataItems items{{"file", kManual, filename, "text/plain"},
                                          {"system_tag", "Engines", "", ""}};
    return server_->client().Post("/documents/upload", alice_, items);
  }
  // Drafts are written once the manual's text has been read, in the background.
  json drafts_once(std::size_t count) {
    // Polls every 50 ms for up to 120 s until at least count drafts exist, then returns whatever
    // was last read, so the caller still has to check the exact size.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    json drafts = get(alice_, "/maintenance/drafts");
    while (drafts.size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      drafts = get(alice_, "/maintenance/drafts");
    }
    return drafts;
  }

  std::unique_ptr<ApiServerProcess> server_;
  httplib::Headers alice_;
  httplib::Headers bob_;
};

// The same key and body sent twice must give back the first response body byte for byte, flagged
// as replayed, with only one history record written.
TEST_F(IdempotencyHttp, ARepeatedAddWithTheSameKeyWritesOneRecord) {
  const std::string entry = json{{"task", "Changed engine oil"}, {"cost", 80}}.dump();
  auto post = [&](const httplib::Headers& who, const std::string& key, const std::string& body) {
    return server_->client().Post("/maintenance/add", keyed(who, key), body, "application/json");
  };
  auto first = post(alice_, "click-1", entry);
  ASSERT_EQ(first->status, 201) << first->body;
  auto again = post(alice_, "click-1", entry);
  ASSERT_EQ(again->status, 201) << again->body;
  EXPECT_EQ(again->body, first->body);
  EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 1u);

  // Another action, and the same key with another entry or on another route.
  EXPECT_EQ(post(alice_, "click-2", entry)->status, 201);
  // A new key is a new action, so the same body under click-2 writes a second record.
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 2u);
  // The key is bound to the request it first came with: a different body under click-1 gets 422,
  // and the detail names the header.
  auto other_entry = post(alice_, "click-1", json{{"task", "Changed belt"}}.dump());
  EXPECT_EQ(other_entry->status, 422);
  EXPECT_NE(json::parse(other_entry->body)["detail"].get<std::string>().find("Idempotency-Key"),
            std::string::npos);
  // Reusing the key on another route is rejected as well; history stays at 2, which shows neither
  // rejected call wrote anything.
  auto other_route = server_->client().Post(
      "/service-logs", keyed(alice_, "click-1"),
      json{{"system", "Engines"}, {"date", "2026-01-02"}, {"details", "Oil"}}.dump(),
      "application/json");
  EXPECT_EQ(other_route->status, 422);
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 2u);

  // Bob's "click-1" is his own.
  EXPECT_EQ(post(bob_, "click-1", entry)->status, 201);
  // Keys are scoped to each user: Bob's click-1 writes his first record and leaves Alice's count
  // at 2.
  EXPECT_EQ(get(bob_, "/maintenance/history").size(), 1u);
  EXPECT_EQ(get(alice_, "/maintenance/history").size(), 2u);

  // A cross-origin client can only send the key if the preflight allows that header, so the reply
  // must be 204 and list Idempotency-Key even though the request asked for it in lower case.
  auto preflight = server_->client().Options(
      "/maintenance/add", {{"Origin", "keelory://localhost"},
                           {"Access-Control-Request-Method", "POST"},
                           {"Access-Control-Request-Headers", "authorization, idempotency-key"}});
  EXPECT_EQ(preflight->status, 204);
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Idempotency-Key"),
            std::string::npos);
}

// Two cloud instances on one PostgreSQL database, as behind a load balancer:
// an action retried on the other instance is answered with the first's
// answer, and a desktop's push sent again to the other is applied once.
TEST(IdempotencyAcrossInstances, ARetryOnTheOtherInstanceIsAnsweredFromTheFirst) {
  // The two instances need one shared PostgreSQL database, so on any other store the test is
  // skipped.
  if (!ApiServerProcess::on_postgres()) GTEST_SKIP() << "instances share a PostgreSQL database";
  // One issuer for both, the balancer's address, as a fleet's instances have.
  const std::map<std::string, std::string> shared{
      {"KEELORY_ROLE", "cloud"},
      {"KEELORY_PUBLIC_URL", "http://127.0.0.1:9"},
      {"KEELORY_DATABASE_URL", ApiServerProcess::new_postgres_database()}};
  // Both processes get the same role, public URL and database, so a token issued by one is
  // accepted by the other and keys are stored in one place.
  ApiServerProcess one(shared);
  ApiServerProcess two(shared);
  one.add_user("alice@example.com", "alice password");
  const auto alice = ApiServerProcess::bearer(one.sign_in("alice@example.com", "alice password"));
  auto keyed = alice;
  keyed.emplace("Idempotency-Key", "click-1");

  const std::string entry = json{{"task", "Changed engine oil"}, {"cost", 80}}.dump();
  const auto first = one.client().Post("/maintenance/add", keyed, entry, "application/json");
  ASSERT_TRUE(first && first->status == 201) << (first ? first->body : "no answer");
  // The retry goes to the second instance, which never saw the first request, yet it must return
  // the first instance's stored body marked as replayed.
  const auto retried = two.client().Post("/maintenance/add", keyed, entry, "application/json");
  ASSERT_TRUE(retried);
  EXPECT_EQ(retried->status, 201) << retried->body;
  EXPECT_EQ(retried->body, first->body);
  EXPECT_EQ(retried->get_header_value("Idempotent-Replayed"), "true");
  const auto other = two.client().Post("/maintenance/add", keyed,
                                       json{{"task", "Changed belt"}}.dump(), "application/json");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 422) << "the key is bound to its request on every instance";

  // A single service-log change at revision 0 with sync_id log-1; the exact same push is sent to
  // each instance in turn.
  const json change = {{"kind", "service_logs"},
                       {"sync_id", "log-1"},
                       {"revision", 0},
                       {"deleted", false},
                       {"data",
                        {{"system", "Engines"},
                         {"technician", "Crew"},
                         {"date", "2026-12-01"},
                         {"details", "Oil changed"}}}};
  const std::string push = json{{"changes", json::array({change})}}.dump();
  std::vector<json> results;
  // The loop keeps only the first result from each instance's answer, so results[0] comes from one
  // and results[1] from two.
  for (const ApiServerProcess* instance : {&one, &two}) {
    const auto answer = instance->client().Post("/sync/push", alice, push, "application/json");
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    results.push_back(json::parse(answer->body)["results"][0]);
  }
  EXPECT_EQ(results[0]["outcome"], "applied") << results[0].dump();
  // Resending identical content counts as applied again, not as a conflict.
  EXPECT_EQ(results[1]["outcome"], "applied") << "the same content sent again is no conflict";
  // Counting on two and on one shows a single service log and a single maintenance record, so the
  // duplicate push and the retried add were each stored once.
  const auto logs = two.client().Get("/service-logs", alice);
  ASSERT_TRUE(logs && logs->status == 200);
  EXPECT_EQ(json::parse(logs->body).size(), 1u) << logs->body;
  const auto history = one.client().Get("/maintenance/history", alice);
  ASSERT_TRUE(history && history->status == 200);
  EXPECT_EQ(json::parse(history->body).size(), 1u) << history->body;
}

// Both posts carry reading-1 and both return 201, but the list must hold one reading at 1200
// hours.
TEST_F(IdempotencyHttp, ARepeatedReadingWithTheSameKeyIsRecordedOnce) {
  const std::string reading = json{{"hours", 1200}}.dump();
  for (int i = 0; i < 2; ++i) {
    auto answer = server_->client().Post("/maintenance/engine-hours", keyed(alice_, "reading-1"),
                                         reading, "application/json");
    ASSERT_EQ(answer->status, 201) << answer->body;
  }
  EXPECT_EQ(get(alice_, "/maintenance/engine-hours").size(), 1u);
}

// The manual is uploaded, its three drafts are awaited, and one draft is deleted, so any later
// re-read of the text would show up as that draft coming back.
TEST_F(IdempotencyHttp, TheSameFileIsTheSameDocumentAndDeletedDraftsStayDeleted) {
  auto first = upload("windlass-v700.txt");
  ASSERT_EQ(first->status, 200) << first->body;
  const json manual = json::parse(first->body);
  EXPECT_FALSE(manual.contains("duplicate_of"));
  json drafts = drafts_once(3);
  ASSERT_EQ(drafts.size(), 3u);
  const std::string deleted_task = drafts[0]["task"];
  ASSERT_EQ(server_->client()
                .Delete("/maintenance/" + std::to_string(drafts[0]["id"].get<long long>()), alice_)
                ->status,
            200);

  // The same bytes under a new name return the existing document: the first id and first filename,
  // plus duplicate_of naming both, with the library still at one document.
  auto again = upload("windlass.txt");
  ASSERT_EQ(again->status, 200) << again->body;
  const json same = json::parse(again->body);
  EXPECT_EQ(same["id"], manual["id"]);
  EXPECT_EQ(same["filename"], "windlass-v700.txt");
  EXPECT_EQ(same["duplicate_of"], (json{{"id", manual["id"]}, {"filename", "windlass-v700.txt"}}));
  EXPECT_EQ(get(alice_, "/documents/").size(), 1u);
  // Nothing was read again: the deleted draft is not back.
  drafts = get(alice_, "/maintenance/drafts");
  // Only two drafts remain and none has the deleted task, so the second upload did not extract the
  // text again.
  EXPECT_EQ(drafts.size(), 2u);
  for (const auto& draft : drafts) EXPECT_NE(draft["task"], deleted_task);

  // Bob's library is his: the same file is a new document there.
  httplib::MultipartFormDataItems items{{"file", kManual, "windlass.txt", "text/plain"},
                                        {"system_tag", "Engines", "", ""}};
  // Duplicates are matched only within one user's library, so Bob's upload of the same bytes is a
  // new document with no duplicate_of.
  auto bobs = server_->client().Post("/documents/upload", bob_, items);
  ASSERT_EQ(bobs->status, 200);
  EXPECT_FALSE(json::parse(bobs->body).contains("duplicate_of"));

  // A manual deleted and uploaded again is a new document, drafted afresh.
  ASSERT_EQ(server_->client()
                .Delete("/documents/" + std::to_string(manual["id"].get<long long>()), alice_)
                ->status,
            200);
  // Once the first document is deleted, the same upload gets a new id with no duplicate_of, and
  // drafts_once waits until three drafts exist again.
  auto fresh = upload("windlass.txt");
  ASSERT_EQ(fresh->status, 200);
  EXPECT_NE(json::parse(fresh->body)["id"], manual["id"]);
  EXPECT_FALSE(json::parse(fresh->body).contains("duplicate_of"));
  EXPECT_EQ(drafts_once(3).size(), 3u);
}

TEST(IdempotentInvoiceUpload, AnUploadWhoseAnswerWasLostToACrashIsAnsweredOnceRetried) {
  namespace fs = std::filesystem;
  // Six random hex characters keep concurrent runs from sharing a directory.
  const fs::path root =
      fs::temp_directory_path() / ("keelory-lost-answer-" + keelory::server::random_hex(6));
  fs::create_directories(root);
  // The text is read once the gate is open: until then the upload waits.
  const fs::path gate = root / "gate";
  // The script waits until the gate file exists and then runs the real worker with the same
  // arguments, which holds the upload between storing the file and reading its text.
  const fs::path worker = root / "gated-worker.sh";
  std::ofstream(worker) << "#!/bin/sh\nwhile [ ! -e '" << gate.string()
                        << "' ]; do sleep 0.05; done\nexec '" << KEELORY_EXTRACT_WORKER
                        << "' \"$@\"\n";
  ::chmod(worker.c_str(), 0700);
  // Both server processes below use this environment, so the second one finds the data directory,
  // user and stored upload left by the first.
  const std::map<std::string, std::string> env{{"KEELORY_EXTRACT_WORKER", worker.string()},
                                               {"KEELORY_DATA_DIR", (root / "data").string()}};
  const std::string invoice =
      "Solent Marine Services Ltd\nINVOICE\nInvoice No: INV-2026-0412\nInvoice Date: "
      "03/04/2026\nDescription of work: Replaced raw-water pump impeller and gasket\n"
      "Impeller kit        1    85.00\nLabour (2 hours)    2   150.00\n"
      "Subtotal                 235.00\nVAT 20%                   47.00\n"
      "Total                £282.00\n";
  const httplib::MultipartFormDataItems items{{"file", invoice, "invoice 1042.txt", "text/plain"}};
  // Signs in on the given process and adds the same key each time, so the retry matches the lost
  // request.
  const auto keyed = [](const ApiServerProcess& server) {
    auto headers = ApiServerProcess::bearer(server.sign_in("alice@example.com", "alice password"));
    headers.emplace("Idempotency-Key", "invoice-upload-1");
    return headers;
  };
  {
    ApiServerProcess server(env);
    server.add_user("alice@example.com", "alice password");
    const auto headers = keyed(server);
    // This request's answer is never read; the gated worker keeps it waiting until the process is
    // killed, which makes the post return.
    std::thread lost([&] { server.client().Post("/maintenance/upload", headers, items); });
    // Stored and waiting for its text when the server dies.
    const auto stored = [&] {
      const auto listed = server.client().Get("/documents/", headers);
      return listed && listed->body != "[]";
    };
    // Polls every 20 ms for up to 60 s; the kill happens even if that time runs out.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stored() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(server.pid(), SIGKILL);
    lost.join();
  }
  // The gate opens only after the first process is dead, so the text can only be read by the
  // second process.
  std::ofstream(gate) << "open";
  {
    // No add_user here: Alice's account comes from the shared data directory.
    ApiServerProcess server(env);
    const auto headers = keyed(server);
    // The retry with the lost request's key must finish the stored upload and return extracted
    // fields, not fail or start a new upload.
    const auto retried = server.client().Post("/maintenance/upload", headers, items);
    ASSERT_TRUE(retried);
    ASSERT_EQ(retried->status, 200) << retried->body;
    const json answer = json::parse(retried->body);
    EXPECT_EQ(answer["invoice_filename"], "invoice 1042.txt");
    EXPECT_EQ(answer["extracted_fields"]["invoice_number"], "INV-2026-0412");
    // Exactly one document exists and it is the one in the answer, so the retry reused the stored
    // file instead of storing it again.
    const json listed = json::parse(server.client().Get("/documents/", headers)->body);
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    EXPECT_EQ(listed[0]["id"], answer["document_id"]);
    // From now on the answer is kept.
    const auto again = server.client().Post("/maintenance/upload", headers, items);
    EXPECT_EQ(again->body, retried->body);
    EXPECT_EQ(again->get_header_value("Idempotent-Replayed"), "true");
  }
  fs::remove_all(root);
}

}  // namespace
