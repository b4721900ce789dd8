// Two cloud instances on one PostgreSQL database, each with its own data
// folder, as behind a load balancer: a document uploaded through one is
// listed, served, read and answered from by the other, and deleted through
// either.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "api_server_process.h"
#include "core/random.h"
#include "docs/testing/fixture_documents.h"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::map<std::string, std::string> cloud_instance(const std::string& database_url) {
  return {{"KEELORY_ROLE", "cloud"}, {"KEELORY_DATABASE_URL", database_url}};
}

json upload(const ApiServerProcess& server, const httplib::Headers& who, const std::string& name,
            const std::string& bytes, const std::string& type) {
  const httplib::MultipartFormDataItems items{{"file", bytes, name, type},
                                              {"system_tag", "Engines", "", ""}};
  const auto result = server.client().Post("/documents/upload", who, items);
  EXPECT_TRUE(result);
  if (!result) return json();
  EXPECT_EQ(result->status, 200) << result->body;
  return json::parse(result->body);
}

// The user's documents as `server` lists them once none is still being read
// (read by whichever instance took the upload; the limit only keeps a broken
// build from hanging).
json settled(const ApiServerProcess& server, const httplib::Headers& who) {
  const auto give_up = std::chrono::steady_clock::now() + 120s;
  for (;;) {
    const auto listed = server.client().Get("/documents/", who);
    json documents = listed && listed->status == 200 ? json::parse(listed->body) : json::array();
    bool reading = false;
    for (const auto& document : documents) {
      const auto status = document.value("text_status", "");
      reading = reading || status == "pending" || status == "indexing";
    }
    if (!reading || std::chrono::steady_clock::now() > give_up) return documents;
    std::this_thread::sleep_for(50ms);
  }
}

TEST(SharedDocuments, AnUploadThroughOneInstanceIsListedServedAnsweredAndDeletedThroughAnother) {
  const std::string database = ApiServerProcess::new_postgres_database();
  ApiServerProcess first(cloud_instance(database));
  ApiServerProcess second(cloud_instance(database));
  first.add_user("skipper@example.com", "skipper password");
  // Each instance signs its own session in, so that this test stands apart
  // from how the instances share their signing key.
  const auto on_first =
      ApiServerProcess::bearer(first.sign_in("skipper@example.com", "skipper password"));
  const auto on_second =
      ApiServerProcess::bearer(second.sign_in("skipper@example.com", "skipper password"));

  using keelory::server::docs::testing::make_pdf;
  using keelory::server::docs::testing::text_page;
  const std::string manual =
      make_pdf({text_page({"Raw-water pump", "Replace the impeller every 300 hours."})});
  // Larger than a part of a stored file (a megabyte), so that it comes back
  // from several rows.
  std::string log;
  while (log.size() < (3u << 19)) log += "Engine log: oil pressure normal at cruising speed.\n";
  const json pdf = upload(first, on_first, "pump-manual.pdf", manual, "application/pdf");
  const json text = upload(first, on_first, "engine-log.txt", log, "text/plain");

  const json listed = settled(second, on_second);
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  for (const auto& document : listed) {
    EXPECT_EQ(document["text_status"], "complete") << document.dump();
  }
  for (const auto& [record, bytes] : {std::pair{pdf, manual}, std::pair{text, log}}) {
    const auto served = second.client().Get(
        "/documents/" + std::to_string(record["id"].get<long long>()) + "/view", on_second);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
    EXPECT_TRUE(served->body == bytes) << record["filename"] << ": " << served->body.size()
                                       << " bytes served of " << bytes.size();
  }
  const auto chat = second.client().Post(
      "/chat/", on_second,
      json{{"message", "How often is the impeller replaced?"}, {"mode", "offline"}}.dump(),
      "application/json");
  ASSERT_TRUE(chat);
  const json references = json::parse(chat->body)["references"];
  ASSERT_FALSE(references.empty()) << chat->body;
  EXPECT_EQ(references[0]["source_name"], "pump-manual.pdf") << chat->body;

  const auto id = std::to_string(pdf["id"].get<long long>());
  const auto deleted = second.client().Delete("/documents/" + id, on_second);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;
  EXPECT_EQ(first.client().Get("/documents/" + id + "/view", on_first)->status, 404);
  EXPECT_EQ(settled(first, on_first).size(), 1u);
  EXPECT_EQ(first.stored_file_count(), 1u);
}

TEST(SharedDocuments, AnUploadThatAKilledInstanceNeverReadIsReadByAnother) {
  namespace fs = std::filesystem;
  const fs::path root =
      fs::temp_directory_path() / ("keelory-shared-" + keelory::server::random_hex(6));
  fs::create_directories(root);
  // The first instance's text reader never starts: it waits for a file that
  // never comes.
  const fs::path held = root / "held-worker";
  std::ofstream(held) << "#!/bin/sh\nwhile [ ! -e '" << (root / "never").string()
                      << "' ]; do sleep 0.05; done\n";
  ::chmod(held.c_str(), 0700);
  const std::string database = ApiServerProcess::new_postgres_database();
  auto instance = [&](const std::string& worker) {
    auto environment = cloud_instance(database);
    environment["KEELORY_EXTRACT_WORKER"] = worker;
    environment["KEELORY_READING_LEASE_SECONDS"] = "2";
    return std::make_unique<ApiServerProcess>(std::move(environment));
  };
  auto first = instance(held.string());
  auto second = instance(KEELORY_EXTRACT_WORKER);
  first->add_user("skipper@example.com", "skipper password");
  const auto on_first =
      ApiServerProcess::bearer(first->sign_in("skipper@example.com", "skipper password"));
  const auto on_second =
      ApiServerProcess::bearer(second->sign_in("skipper@example.com", "skipper password"));
  const json stored = upload(*first, on_first, "pump.txt",
                             "Raw-water pump: replace the impeller every 300 hours.", "text/plain");
  // Held by the first instance while it lives.
  std::this_thread::sleep_for(3s);
  const auto meanwhile = json::parse(second->client().Get("/documents/", on_second)->body);
  ASSERT_EQ(meanwhile.size(), 1u);
  EXPECT_EQ(meanwhile[0]["text_status"], "pending") << meanwhile.dump();

  ::kill(first->pid(), SIGKILL);
  first.reset();
  const json listed = settled(*second, on_second);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], stored["id"]);
  EXPECT_EQ(listed[0]["text_status"], "complete") << listed.dump();
  fs::remove_all(root);
}

}  // namespace
