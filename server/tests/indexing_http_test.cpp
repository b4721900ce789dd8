// Uploads through HTTP are answered at once and read in the background: a
// real server whose extraction worker is held at a gate by the test, killed
// and started again on the same data, and fed a decompression bomb.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "api_server_process.h"
#include "core/random.h"

using json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A Word document whose one text run is `run_bytes` long: a few hundred KB
// of archive for many MB of text.
std::string docx_with_one_long_run(std::size_t run_bytes) {
  // Builds the XML in memory with run_bytes copies of one letter. The test asserts that twelve MiB
  // of it zip to less than 256 KiB, because a run of one repeated byte compresses to almost
  // nothing.
  const std::string document =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
      "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
      std::string(run_bytes, 'a') + "</w:t></w:r></w:p></w:body></w:document>";
  zip_error_t error;
  zip_error_init(&error);
  // The archive is written into an empty in-memory buffer source rather than a file. ZIP_TRUNCATE
  // starts it as a new, empty archive.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // zip_close frees the source the archive was opened on. This extra reference keeps the buffer
  // alive so it can be read back afterwards; the zip_source_free at the end drops it.
  zip_source_keep(buffer);
  // The entry's data source points at document without taking ownership (last argument 0).
  // document outlives zip_close, which is where its bytes are read and compressed.
  zip_file_add(archive, "word/document.xml",
               zip_source_buffer(archive, document.data(), document.size(), 0), ZIP_FL_OVERWRITE);
  // The archive is written into buffer only on close; before this the buffer is still empty.
  zip_close(archive);
  // Reads the finished archive back: open, seek to the end to learn its size, rewind, then read
  // exactly that many bytes into the string.
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// Each test owns a fresh temporary root, named with six random hex characters so that separate
// runs do not share it. The data folder, gate file and worker scripts all live there, and the
// destructor removes them all once the test body's servers are gone.
class IndexingHttpTest : public ::testing::Test {
 protected:
  IndexingHttpTest()
      : root_(fs::temp_directory_path() /
              ("keelory-indexing-http-" + keelory::server::random_hex(6))) {
    fs::create_directories(root_);
    // Reports one page once the gate is open; until then it holds its
    // document in "indexing".
    worker_ = root_ / "gated-worker.sh";
    // The script polls every 0.05 s until the gate file exists, then execs the real extraction
    // worker with the same arguments. Every document it is given stays pending or indexing until a
    // test writes the gate. The gate is never removed, so once open it stays open for the rest of
    // the test.
    std::ofstream(worker_) << "#!/bin/sh\nwhile [ ! -e '" << gate().string()
                           << "' ]; do sleep 0.05; done\nexec '" << KEELORY_EXTRACT_WORKER
                           << "' \"$@\"\n";
    ::chmod(worker_.c_str(), 0700);
  }
  ~IndexingHttpTest() override { fs::remove_all(root_); }

  fs::path gate() const { return root_ / "gate"; }
  fs::path data() const { return root_ / "data"; }

  // Points the server at the given worker and at this test's data folder. On Postgres the database
  // is created on the first start and its URL kept in database_url_, so a second start in the same
  // test reuses it rather than a blank one.
  std::unique_ptr<ApiServerProcess> start(const fs::path& worker) {
    std::map<std::string, std::string> environment{{"KEELORY_EXTRACT_WORKER", worker.string()},
                                                   {"KEELORY_DATA_DIR", data().string()}};
    // A restart finds the same database, as it finds the same data folder.
    if (ApiServerProcess::on_postgres()) {
      if (database_url_.empty()) database_url_ = ApiServerProcess::new_postgres_database();
      environment["KEELORY_DATABASE_URL"] = database_url_;
    }
    return std::make_unique<ApiServerProcess>(std::move(environment));
  }
  static httplib::Headers auth(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }
  // Signs in the fixed user and returns the IdToken field of the reply. The user must already
  // exist on this server or in the data it keeps.
  static std::string token_of(const ApiServerProcess& server) {
    return json::parse(server.sign_in("skipper@example.com", "skipper password"))["IdToken"];
  }
  // Posts the file as multipart form data with a system_tag of "Engines". If the server gives no
  // answer, the expectation fails and an empty json is returned, so callers reading fields from it
  // fail in turn.
  static json upload(const ApiServerProcess& server, const std::string& token,
                     const std::string& name, const std::string& bytes) {
    httplib::MultipartFormDataItems items{{"file", bytes, name, "application/octet-stream"},
                                          {"system_tag", "Engines", "", ""}};
    auto result = server.client().Post("/documents/upload", auth(token), items);
    EXPECT_TRUE(result);
    if (!result) return json();
    EXPECT_EQ(result->status, 200) << result->body;
    return json::parse(result->body);
  }
  static json listed(const ApiServerProcess& server, const std::string& token) {
    return json::parse(server.client().Get("/documents/", auth(token))->body);
  }
  // The listed text status of every document, once none is pending or
  // indexing (the limit only keeps a broken build from hanging).
  static json settled(const ApiServerProcess& server, const std::string& token) {
    const auto give_up = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      json documents = listed(server, token);
      bool reading = false;
      for (const auto& document : documents) {
        const auto status = document.value("text_status", "");
        reading = reading || status == "pending" || status == "indexing";
      }
      if (!reading || std::chrono::steady_clock::now() > give_up) return documents;
      std::this_thread::sleep_for(50ms);
    }
  }

  fs::path root_;
  fs::path worker_;
  std::string database_url_;
};

// The gated worker keeps both uploads unread until the gate is written, so every check before that
// sees them waiting.
TEST_F(IndexingHttpTest, UploadsAreAnsweredBeforeTheirTextIsReadAndMayBeDeletedMeanwhile) {
  auto server = start(worker_);
  server->add_user("skipper@example.com", "skipper password");
  const std::string token = token_of(*server);

  const json kept = upload(*server, token, "pump.txt", "Bilge pump: check the float switch.");
  const json dropped = upload(*server, token, "notes.txt", "Windlass: grease the gypsy.");
  // Either status is accepted, because the worker may or may not have picked the document up by
  // the time the upload is answered.
  for (const auto& record : {kept, dropped}) {
    EXPECT_TRUE(record["text_status"] == "pending" || record["text_status"] == "indexing")
        << record.dump();
  }
  // The server keeps answering other requests while its worker is blocked.
  EXPECT_EQ(server->client().Get("/health")->status, 200);
  // An answer meanwhile says what it could not search yet.
  auto chat = server->client().Post("/chat/", auth(token),
                                    json{{"message", "Float switch?"}, {"mode", "offline"}}.dump(),
                                    "application/json");
  ASSERT_TRUE(chat);
  const std::string reply = json::parse(chat->body)["reply"];
  // Both names are listed, in upload order, because neither has been read yet.
  EXPECT_NE(reply.find("still being read: pump.txt, notes.txt."), std::string::npos) << reply;

  // Deleted while it waits or is read: a clean delete, and it never returns.
  const auto id = std::to_string(dropped["id"].get<long long>());
  auto deleted = server->client().Delete("/documents/" + id, auth(token));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200) << deleted->body;

  // Opening the gate lets the held worker finish. The deleted document must not come back, even if
  // its reading completes after the delete.
  std::ofstream(gate()) << "open";
  const json documents = settled(*server, token);
  // Exactly one document remains, the kept one, and its text was read in full.
  ASSERT_EQ(documents.size(), 1u) << documents.dump();
  EXPECT_EQ(documents[0]["id"], kept["id"]);
  EXPECT_EQ(documents[0]["text_status"], "complete");
}

// Each document has a different part and hour count, so each question in kQuestionsByDocument
// matches exactly one of them.
const std::pair<const char*, const char*> kPartsByDocument[] = {
    {"a.txt", "Replace the alternator belt every 200 hours."},
    {"b.txt", "Replace the raw-water impeller every 300 hours."},
    {"c.txt", "Replace the fuel filter every 400 hours."},
};
const std::pair<const char*, const char*> kQuestionsByDocument[] = {
    {"a.txt", "How often is the alternator belt replaced?"},
    {"b.txt", "How often is the raw-water impeller replaced?"},
    {"c.txt", "How often is the fuel filter replaced?"},
};

// The first server's worker is gated and the gate is still shut, so none of the three uploads is
// read before SIGKILL leaves them pending or indexing in the kept data.
TEST_F(IndexingHttpTest, DocumentsAKilledServerNeverReadAreReadAtTheNextStart) {
  std::vector<long long> ids;
  {
    auto server = start(worker_);
    server->add_user("skipper@example.com", "skipper password");
    const std::string token = token_of(*server);
    for (const auto& [name, text] : kPartsByDocument) {
      // One id per entry, used to compare the document count after the restart.
      ids.push_back(upload(*server, token, name, text)["id"]);
    }
    ::kill(server->pid(), SIGKILL);  // reaped as the server object goes
  }
  // Left behind by the killed server's text recognition.
  fs::create_directories(data() / "tmp" / "run-left");
  // A stray file under data/tmp that the restarted server is expected to remove on its own, as
  // checked below.
  std::ofstream(data() / "tmp" / "run-left" / "page.png") << "image";

  std::ofstream(gate()) << "open";
  // The second server runs the real worker directly, with the same data folder and, on Postgres,
  // the same database.
  auto server = start(KEELORY_EXTRACT_WORKER);
  // There is no add_user call here: the account created for the killed server is found again in
  // the kept data.
  const std::string token = token_of(*server);
  const json documents = settled(*server, token);
  ASSERT_EQ(documents.size(), ids.size());
  for (const auto& document : documents) {
    EXPECT_EQ(document["text_status"], "complete") << document.dump();
  }
  EXPECT_FALSE(fs::exists(data() / "tmp" / "run-left"));
  // Each document answers for its own part: all three were read.
  for (const auto& [name, question] : kQuestionsByDocument) {
    auto chat = server->client().Post("/chat/", auth(token),
                                      json{{"message", question}, {"mode", "offline"}}.dump(),
                                      "application/json");
    ASSERT_TRUE(chat);
    // The first reference must come from the document whose part answers the question. This shows
    // that each of the three was indexed, not just one.
    const json references = json::parse(chat->body)["references"];
    ASSERT_FALSE(references.empty()) << name << ": " << chat->body;
    EXPECT_EQ(references[0]["source_name"], name) << chat->body;
  }
}

TEST_F(IndexingHttpTest, TextOfADecompressionBombIsReadOnlyUpToTheLimit) {
  std::ofstream(gate()) << "open";
  auto server = start(KEELORY_EXTRACT_WORKER);
  server->add_user("skipper@example.com", "skipper password");
  const std::string token = token_of(*server);
  // 12u << 20 is 12 MiB of text and 256u << 10 is 256 KiB, so the text is more than 48 times the
  // size of the file that carries it.
  const std::string bomb = docx_with_one_long_run(12u << 20);
  ASSERT_LT(bomb.size(), 256u << 10);
  upload(*server, token, "bomb.docx", bomb);
  const json documents = settled(*server, token);
  ASSERT_EQ(documents.size(), 1u);
  // The server stops reading at its limit and marks the text partial. The detail names that limit,
  // 8 MB, which the 12 MiB run exceeds.
  EXPECT_EQ(documents[0]["text_status"], "partial") << documents.dump();
  EXPECT_NE(documents[0].value("text_detail", "").find("8 MB"), std::string::npos)
      << documents.dump();
}

TEST_F(IndexingHttpTest, AScansProgressIsListedAndItsWordsAreServedWithTheirPlaces) {
  // A two-page scan whose second page waits for the gate.
  const fs::path scan_worker = root_ / "scan-worker.sh";
  // The script prints one JSON object per line: a progress count, page one with its text and
  // words, and a second progress count. It then blocks at the gate before page two, which has no
  // words field, and ends with a done line.
  std::ofstream(scan_worker)
      << "#!/bin/sh\n"
         "echo '{\"type\":\"progress\",\"done\":0,\"pages\":2}'\n"
         "echo '{\"type\":\"page\",\"number\":1,\"text\":\"Change gearbox oil\",\"ocr\":true,"
         "\"words\":[[\"Change\",91,0.1,0.2,0.08,0.012],[\"gearbox\",88,0.19,0.2,0.1,0.012],"
         "[\"oi1\",41,0.3,0.2,0.04,0.012]]}'\n"
         "echo '{\"type\":\"progress\",\"done\":1,\"pages\":2}'\n"
         "while [ ! -e '"
      << gate().string()
      << "' ]; do sleep 0.05; done\n"
         "echo '{\"type\":\"page\",\"number\":2,\"text\":\"Fuel filter\",\"ocr\":true}'\n"
         "echo '{\"type\":\"progress\",\"done\":2,\"pages\":2}'\n"
         "echo '{\"type\":\"done\"}'\n";
  ::chmod(scan_worker.c_str(), 0700);
  auto server = start(scan_worker);
  server->add_user("skipper@example.com", "skipper password");
  server->add_user("other@example.com", "other password");
  const std::string token = token_of(*server);
  const json scan = upload(*server, token, "scan.pdf", "%PDF-1.4 scan");

  // Polls every 20 ms for up to 60 s until the listing shows progress. By then the worker has
  // printed one page and is blocked before the second.
  json record;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  do {
    std::this_thread::sleep_for(20ms);
    record = listed(*server, token)[0];
  } while (!record.contains("ocr_progress") && std::chrono::steady_clock::now() < give_up);
  EXPECT_EQ(record["text_status"], "indexing");
  // Progress reports one page done of two while the status is still indexing.
  EXPECT_EQ(record["ocr_progress"], (json{{"done", 1}, {"pages", 2}})) << record.dump();

  std::ofstream(gate()) << "open";
  record = settled(*server, token)[0];
  EXPECT_EQ(record["text_status"], "complete");
  // Once complete, progress is dropped from the listing and ocr_pages lists both pages, each of
  // which was printed with ocr true.
  EXPECT_FALSE(record.contains("ocr_progress"));
  EXPECT_EQ(record["ocr_pages"], (json{1, 2}));

  const std::string id = std::to_string(scan["id"].get<long long>());
  auto words = server->client().Get("/documents/" + id + "/pages/1/words", auth(token));
  ASSERT_TRUE(words);
  ASSERT_EQ(words->status, 200) << words->body;
  const json page = json::parse(words->body)["words"];
  // All three words of page one come back in the order printed. The third value of each word array
  // is served as x, and the second decides uncertain: 91 and 88 are not uncertain, 41 is.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[1]["text"], "gearbox");
  EXPECT_NEAR(page[1]["x"].get<double>(), 0.19, 1e-4);
  EXPECT_EQ(page[1]["uncertain"], false);
  EXPECT_EQ(page[2]["uncertain"], true);
  // Page two was printed without words, so its list is an empty array rather than an error.
  EXPECT_EQ(
      json::parse(
          server->client().Get("/documents/" + id + "/pages/2/words", auth(token))->body)["words"],
      json::array());
  const std::string other =
      json::parse(server->sign_in("other@example.com", "other password"))["IdToken"];
  // Another user asking for the same page gets 404, the same answer as for a document that does
  // not exist.
  EXPECT_EQ(server->client().Get("/documents/" + id + "/pages/1/words", auth(other))->status, 404);
}

// Maintenance uploads are not answered until their reading is done. With the gate shut each
// request blocks, which is why each one runs on its own thread.
TEST_F(IndexingHttpTest, OneUsersWaitingInvoicesNeverRefuseAnotherUsersUpload) {
  auto server = start(worker_);
  server->add_user("skipper@example.com", "skipper password");
  server->add_user("other@example.com", "other password");
  const std::string skipper = token_of(*server);
  const std::string other =
      json::parse(server->sign_in("other@example.com", "other password"))["IdToken"];
  const std::string invoice =
      "Solent Marine Services Ltd\nINVOICE\nInvoice No: INV-2026-0412\nInvoice Date: "
      "03/04/2026\nDescription of work: Replaced raw-water pump impeller and gasket\n"
      "Impeller kit        1    85.00\nLabour (2 hours)    2   150.00\n"
      "Subtotal                 235.00\nVAT 20%                   47.00\n"
      "Total                £282.00\n";
  // Returns the HTTP status, or 0 when no answer came.
  const auto upload_invoice = [&](const std::string& token, const std::string& name) {
    const httplib::MultipartFormDataItems items{{"file", invoice, name, "text/plain"}};
    const auto result = server->client().Post("/maintenance/upload", auth(token), items);
    return result ? result->status : 0;
  };
  // Waits up to 60 s for the user's library to reach count entries, then checks that it holds
  // exactly that many.
  const auto stored = [&](const std::string& token, std::size_t count) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (listed(*server, token).size() < count && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(20ms);
    }
    return listed(*server, token).size() == count;
  };

  // Four of one user's invoices wait for their reading (held at the gate).
  std::vector<std::thread> uploads;
  // Five slots: indexes 0 to 3 hold the first user's uploads and 4 holds the other user's. Each
  // thread writes only its own slot, and all threads are joined before the vector is read.
  std::vector<int> statuses(5, 0);
  for (int i = 0; i < 4; ++i) {
    uploads.emplace_back(
        [&, i] { statuses[i] = upload_invoice(skipper, "scan " + std::to_string(i) + ".txt"); });
  }
  // All four waiting uploads are already in the library, so the server has taken them while their
  // reading is held.
  ASSERT_TRUE(stored(skipper, 4));
  // A fifth waiting upload from the same user is refused at once with 503 instead of blocking.
  EXPECT_EQ(upload_invoice(skipper, "one too many.txt"), 503);
  // Another user's upload is taken, and waits its turn.
  uploads.emplace_back([&] { statuses[4] = upload_invoice(other, "mine.txt"); });
  // The other user's upload is taken even though the first user is at the limit.
  EXPECT_TRUE(stored(other, 1));
  std::ofstream(gate()) << "open";
  for (auto& upload : uploads) upload.join();
  // With the gate open, each of the five blocked uploads is answered with 200.
  EXPECT_EQ(statuses, std::vector<int>(5, 200));
}

}  // namespace
