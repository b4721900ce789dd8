// keelory-api through HTTP: a real server process on a free loopback port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <zip.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "api_server_process.h"
#include "auth/jwt.h"
#include "auth/rsa_key.h"
#include "core/atomic_file.h"
#include "core/time_text.h"
#include "store/database.h"

using namespace keelory::server;
using json = nlohmann::json;

namespace {

// Minimal PDF-shaped text: a header line, one catalog object, a trailer and the end marker. The
// upload test expects it stored as application/pdf and served back byte for byte.
const std::string kPdf =
    "%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
// Plain-text fixture. It is uploaded as notes.txt and expected back as text/plain, and it gives
// each user in the user-remove test one document.
const std::string kText = "Engine oil: change every 250 hours.\n";

// Builds a word-processing archive in memory whose only entry is word/document.xml with a single
// paragraph. libzip writes into a growable buffer source, and the finished archive is then read
// back out of that same source as a string.
std::string make_docx() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // Takes an extra reference on the buffer, because zip_close frees the archive together with its
  // source. Without this reference the bytes could not be read back after closing.
  zip_source_keep(buffer);
  // With freep 0 the entry's source only points at these bytes and does not own them. They have to
  // stay valid until zip_close, where the entry is actually written.
  static const std::string document =
      "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
      "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Bilge pump</w:t></w:r></w:p>"
      "</w:body></w:document>";
  zip_file_add(archive, "word/document.xml",
               zip_source_buffer(archive, document.data(), document.size(), 0), ZIP_FL_OVERWRITE);
  // Writing happens here: the archive is serialised into the kept buffer source.
  zip_close(archive);
  // Reopens the buffer for reading. Seeking to the end and asking for the position gives the
  // archive's size, and the rewind then lets one read take every byte.
  zip_source_open(buffer);
  zip_source_seek(buffer, 0, SEEK_END);
  const auto size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  zip_source_read(buffer, bytes.data(), static_cast<zip_uint64_t>(size));
  zip_source_close(buffer);
  // Drops the reference taken by zip_source_keep, which releases the buffer.
  zip_source_free(buffer);
  zip_error_fini(&error);
  return bytes;
}

// One server process serves the whole suite, with alice and bob signed in once. State carries over
// between tests: the upload-refusal test expects alice to have no documents left, so it relies on
// the upload test deleting each document it made.
class ApiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A 1 MB upload limit lets the refusal test go over it with a 1.5 MB text file, and makes the
    // refusal's detail name "1 MB".
    server_ = std::make_unique<ApiServerProcess>(
        std::map<std::string, std::string>{{"KEELORY_MAX_UPLOAD_MB", "1"}});
    server_->add_user("alice@example.com", "alice password");
    server_->add_user("bob@example.com", "bob password 2");
    alice_ = json::parse(server_->sign_in("alice@example.com", "alice password"));
    bob_ = json::parse(server_->sign_in("bob@example.com", "bob password 2"));
  }
  static void TearDownTestSuite() { server_.reset(); }

  static httplib::Headers auth(const json& who) {
    return {{"Authorization", "Bearer " + who["IdToken"].get<std::string>()}};
  }
  static httplib::Headers bearer(const std::string& token) {
    return {{"Authorization", "Bearer " + token}};
  }
  // Parses the response body as JSON. A body that is not JSON makes nlohmann throw a parse_error,
  // which fails the test.
  static json body(const httplib::Result& result) { return json::parse(result->body); }

  // Sends a two-part form: the file part with its filename, and a system_tag field with no
  // filename. Every file is sent as application/octet-stream, yet the upload test expects a
  // specific file_type back, so the recorded type does not come from this part header.
  static httplib::Result upload(const json& who, const std::string& filename,
                                const std::string& bytes, const std::string& tag) {
    httplib::MultipartFormDataItems items{{"file", bytes, filename, "application/octet-stream"},
                                          {"system_tag", tag, "", ""}};
    return server_->client().Post("/documents/upload", auth(who), items);
  }

  // A token with the claims of `who`'s id token changed by `edit`, signed by `key`.
  static std::string forged(const json& who, const std::function<void(json&)>& edit,
                            const RsaKey& key) {
    // Copies the claims of a real id token, lets `edit` change them, and signs the result again. A
    // refusal then depends only on the edit or on the key.
    auto claims = parse_jwt(who["IdToken"].get<std::string>())->claims;
    edit(claims);
    return sign_jwt(claims, key);
  }
  // A server on SQLite keeps its key in its data folder; instances on
  // PostgreSQL share theirs in the database.
  static RsaKey server_key() {
    if (server_->database_url().empty()) {
      return RsaKey::from_pem(read_whole_file(server_->data_dir() / "keys" / "signing-key.pem"));
    }
    // Reads only the first row of signing_keys, and throws when the table is empty.
    auto db = Database::open_postgres(server_->database_url());
    auto key = db.prepare("SELECT private_pem FROM signing_keys");
    if (!key.step()) throw std::runtime_error("the database holds no signing key");
    return RsaKey::from_pem(key.text(0));
  }

  static inline std::unique_ptr<ApiServerProcess> server_;
  static inline json alice_;
  static inline json bob_;
};

TEST_F(ApiTest, HealthNeedsNoToken) {
  auto result = server_->client().Get("/health");
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, 200);
}

TEST_F(ApiTest, RefusedTokensAre401WithDetail) {
  const RsaKey key = server_key();
  // A freshly generated key: the claims stay valid, but the signature cannot verify against the
  // server's key.
  const RsaKey stranger = RsaKey::generate();
  // Times are relative to now. For example, exp = now - 5 makes a token that expired five seconds
  // ago, and nbf = now + 600 makes one valid only from ten minutes ahead.
  const auto now = unix_now();
  struct Case {
    const char* name;
    httplib::Headers headers;
  };
  const std::vector<Case> cases = {
      {"missing", {}},
      {"not a JWT", bearer("abc.def")},
      {"expired", bearer(forged(
                      alice_, [&](json& c) { c["exp"] = now - 5; }, key))},
      {"wrongly signed", bearer(forged(
                             alice_, [](json&) {}, stranger))},
      {"wrong audience", bearer(forged(
                             alice_, [](json& c) { c["aud"] = "other-app"; }, key))},
      {"wrong issuer", bearer(forged(
                           alice_, [](json& c) { c["iss"] = "https://evil.example"; }, key))},
      {"wrong use", bearer(forged(
                        alice_, [](json& c) { c["token_use"] = "refresh"; }, key))},
      {"not yet valid", bearer(forged(
                            alice_, [&](json& c) { c["nbf"] = now + 600; }, key))},
      {"unsigned", bearer([&] {
         // Keeps the payload from the first dot of "header.payload" onward and puts a fixed header
         // literal in front of it. The token ends with a dot and an empty signature.
         const auto parsed = *parse_jwt(alice_["IdToken"].get<std::string>());
         const auto dot = parsed.signed_part.find('.');
         return std::string("eyJhbGciOiJub25lIn0") + parsed.signed_part.substr(dot) + ".";
       }())},
  };
  for (const auto& c : cases) {
    // /settings/ needs a token, so each case reaches the token check. All refusals must share one
    // status and carry a non-empty detail.
    auto result = server_->client().Get("/settings/", c.headers);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, 401) << c.name;
    EXPECT_FALSE(body(result).value("detail", "").empty()) << c.name;
  }
  // The same forging path with nothing changed is accepted (the cases above
  // fail for their own reason).
  auto ok = server_->client().Get("/settings/", bearer(forged(
                                                    alice_, [](json&) {}, key)));
  // Unlike the refused cases, this request uses the same key and the unchanged claims, so it shows
  // the forging path itself yields tokens the server accepts.
  EXPECT_EQ(ok->status, 200);
}

// Uses bob so that alice's settings stay untouched. The first read must show exactly the six
// default fields and no others.
TEST_F(ApiTest, SettingsMergeAndValidation) {
  auto client = server_->client();
  auto initial = body(client.Get("/settings/", auth(bob_)));
  EXPECT_EQ(initial, json({{"default_mode", "online"},
                           {"online_model", "gpt-4o-mini"},
                           {"chat_temperature", 0.3},
                           {"chat_max_tokens", 1024},
                           {"auto_sync", false},
                           {"maintenance_reminders", true}}));

  // A partial PUT merges into the stored settings: online_model keeps its default while
  // chat_temperature changes.
  auto merged = client.Put("/settings/", auth(bob_),
                           R"({"chat_temperature": 0.7, "theme": "dark"})", "application/json");
  ASSERT_EQ(merged->status, 200);
  EXPECT_EQ(body(merged)["chat_temperature"], 0.7);
  EXPECT_EQ(body(merged)["online_model"], "gpt-4o-mini");
  // Fields the service does not know are dropped, not stored.
  EXPECT_FALSE(body(merged).contains("theme"));
  auto reread = body(client.Get("/settings/", auth(bob_)));
  EXPECT_FALSE(reread.contains("theme"));
  EXPECT_EQ(reread["chat_temperature"], 0.7);

  struct Case {
    const char* body;
    const char* field;
  };
  // Each body breaks one rule of one field, and the detail must name that field. The rules covered
  // are an unknown enum value, out of range (1.5), a string for a number, a fraction for an
  // integer, zero tokens, and strings where a boolean or a model name is expected.
  const Case refused[] = {
      {R"({"default_mode": "sometimes"})", "default_mode"},
      {R"({"chat_temperature": 1.5})", "chat_temperature"},
      {R"({"chat_temperature": "0.5"})", "chat_temperature"},
      {R"({"chat_max_tokens": 12.5})", "chat_max_tokens"},
      {R"({"chat_max_tokens": 0})", "chat_max_tokens"},
      {R"({"auto_sync": "yes"})", "auto_sync"},
      {R"({"maintenance_reminders": "off"})", "maintenance_reminders"},
      {R"({"online_model": 4})", "online_model"},
  };
  // A refused PUT must store nothing: the check after the loop still reads the 0.7 saved earlier.
  for (const auto& c : refused) {
    auto result = client.Put("/settings/", auth(bob_), c.body, "application/json");
    EXPECT_EQ(result->status, 422) << c.body;
    EXPECT_NE(body(result)["detail"].get<std::string>().find(c.field), std::string::npos) << c.body;
  }
  // Nothing of the refused bodies was saved.
  EXPECT_EQ(body(client.Get("/settings/", auth(bob_)))["chat_temperature"], 0.7);

  // Unparseable JSON is 400 with a fixed detail, which keeps it apart from the 422 a parsed but
  // invalid body gets.
  auto malformed = client.Put("/settings/", auth(bob_), "{not json", "application/json");
  EXPECT_EQ(malformed->status, 400);
  EXPECT_EQ(body(malformed)["detail"], "Malformed JSON body");
}

TEST_F(ApiTest, HostileJsonBodiesAreRefusedAndNothingIsKept) {
  auto client = server_->client();
  // 75,000 openings and 75,000 closings make 150,000 bytes, well under the size cases. These
  // bodies are therefore refused for their depth, not their length.
  const std::string deep = std::string(75000, '[') + std::string(75000, ']');
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    std::string body;
    int status;
  };
  const std::vector<Case> cases = {
      {"deep unknown setting", "PUT", "/settings/", R"({"chat_max_tokens": 10, "x": )" + deep + "}",
       400},
      {"deep maintenance body", "POST", "/maintenance/add", deep, 400},
      {"deep service log", "POST", "/service-logs", R"({"title": )" + deep + "}", 400},
      {"deep chat question", "POST", "/chat/",
       R"({"message": "hi", "mode": "offline", "x": )" + deep + "}", 422},
      {"deep sign-in body", "POST", "/identity", R"({"ClientId": )" + deep + "}", 400},
      {"over a megabyte", "PUT", "/settings/",
       R"({"online_model": ")" + std::string(2 * 1024 * 1024, 'a') + "\"}", 413},
  };
  for (const auto& c : cases) {
    httplib::Headers headers = auth(bob_);
    // The target header goes on every request so that the /identity case reaches a sign-in
    // operation. The test expects it to make no difference on the other routes.
    headers.emplace("X-Amz-Target", "AWSCognitoIdentityProviderService.InitiateAuth");
    // Only PUT and POST occur among the cases.
    auto result = std::string(c.method) == "PUT"
                      ? client.Put(c.path, headers, c.body, "application/json")
                      : client.Post(c.path, headers, c.body, "application/json");
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->status, c.status) << c.name;
  }
  // Nesting that is allowed, under a name the service does not know, is
  // dropped rather than stored and sent back on every read.
  const std::string nested = std::string(20, '[') + std::string(20, ']');
  // Three saves with different unknown keys (junk0, junk1, junk2). If they were kept, the settings
  // would hold 6 + 3 = 9 fields. Expecting 6 shows each one was dropped while auto_sync was still
  // applied.
  for (int i = 0; i < 3; ++i) {
    auto saved =
        client.Put("/settings/", auth(bob_),
                   R"({"auto_sync": true, "junk)" + std::to_string(i) + "\": " + nested + "}",
                   "application/json");
    ASSERT_EQ(saved->status, 200);
  }
  const auto settings = body(client.Get("/settings/", auth(bob_)));
  EXPECT_EQ(settings.size(), 6u) << settings.dump();
  EXPECT_EQ(settings["auto_sync"], true);
  // The server still answers after the hostile bodies, so none of them took the process down.
  EXPECT_EQ(client.Get("/health")->status, 200);
}

// Each file type goes through upload, list, view, the checks against the other user, and delete.
// Bob gets 404 for alice's document, the same status alice gets for that id once it is deleted.
TEST_F(ApiTest, DocumentsUploadListViewDelete) {
  struct Case {
    std::string filename;
    std::string bytes;
    std::string media_type;
  };
  const std::vector<Case> cases = {
      {"manual.pdf", kPdf, "application/pdf"},
      {"pump.docx", make_docx(),
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"notes.txt", kText, "text/plain"},
  };
  auto client = server_->client();
  for (const auto& c : cases) {
    auto uploaded = upload(alice_, c.filename, c.bytes, "Engines");
    ASSERT_EQ(uploaded->status, 200) << c.filename << " " << uploaded->body;
    const auto record = body(uploaded);
    EXPECT_EQ(record["filename"], c.filename);
    EXPECT_EQ(record["file_type"], c.media_type);
    EXPECT_EQ(record["system_tag"], "Engines");
    EXPECT_EQ(record["source"], "documents");
    // Ids come back as JSON numbers and are turned into text for the paths.
    const auto id = std::to_string(record["id"].get<long long>());

    auto listed = body(client.Get("/documents/", auth(alice_)));
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(),
                            [&](const json& r) { return r["id"] == record["id"]; }));
    auto viewed = client.Get("/documents/" + id + "/view", auth(alice_));
    ASSERT_EQ(viewed->status, 200);
    EXPECT_EQ(viewed->body, c.bytes);
    EXPECT_EQ(viewed->get_header_value("Content-Type"), c.media_type);
    EXPECT_NE(viewed->get_header_value("Content-Disposition").find("inline"), std::string::npos);

    // Bob sees none of it.
    EXPECT_EQ(client.Get("/documents/" + id + "/view", auth(bob_))->status, 404);
    EXPECT_EQ(client.Delete("/documents/" + id, auth(bob_))->status, 404);
    // Bob's list is empty, so listing is per owner, not only the lookup by id.
    EXPECT_EQ(body(client.Get("/documents/", auth(bob_))).size(), 0u);

    EXPECT_EQ(client.Delete("/documents/" + id, auth(alice_))->status, 200);
    EXPECT_EQ(client.Get("/documents/" + id + "/view", auth(alice_))->status, 404);
  }
}

// None of these uploads may leave a record, which the final list check shows. That check also
// relies on the previous test having deleted its documents.
TEST_F(ApiTest, DocumentUploadRefusals) {
  // The literal is split after "\x7f" because a hex escape takes every hex digit that follows it,
  // and E and F are hex digits. The explicit length 7 is followed by 64 zero bytes.
  const std::string executable = std::string(
                                     "\x7f"
                                     "ELF\x02\x01\x01",
                                     7) +
                                 std::string(64, '\0');
  // The .pdf name does not help: the bytes decide, and they are refused with 415.
  EXPECT_EQ(upload(alice_, "manual.pdf", executable, "Engines")->status, 415);
  // Galley and the empty tag are both refused with 422, while Engines is accepted elsewhere.
  EXPECT_EQ(upload(alice_, "manual.pdf", kPdf, "Galley")->status, 422);
  EXPECT_EQ(upload(alice_, "manual.pdf", kPdf, "")->status, 422);
  // 1536 × 1024 = 1,572,864 bytes, half as much again as the 1 MB limit set for the suite.
  auto too_large = upload(alice_, "big.txt", std::string(1536 * 1024, 'a'), "Engines");
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->status, 413);
  // Named as the UI names a file it refuses before sending it.
  EXPECT_EQ(body(too_large)["detail"], "The file is larger than the 1 MB limit.");
  // A JSON body to the upload route is refused as 422 rather than read as a form.
  auto not_multipart =
      server_->client().Post("/documents/upload", auth(alice_), "{}", "application/json");
  EXPECT_EQ(not_multipart->status, 422);
  // None of the refusals left a document behind.
  EXPECT_EQ(body(server_->client().Get("/documents/", auth(alice_))).size(), 0u);
}

// Covers create, update, read and delete for the owner, and 404 for every operation of the other
// user. Refused creates and updates change nothing, which the count and date checks at the end
// show.
TEST_F(ApiTest, ServiceLogCrudStaysWithItsOwner) {
  auto client = server_->client();
  auto created = client.Post(
      "/service-logs", auth(alice_),
      R"({"system": "Engines", "technician": "Sam", "details": "Oil change"})", "application/json");
  ASSERT_EQ(created->status, 201);
  auto log = body(created);
  // The create body has no date, so a non-empty date shows the server fills one in.
  EXPECT_FALSE(log["date"].get<std::string>().empty());
  const auto path = "/service-logs/" + std::to_string(log["id"].get<long long>());

  log["details"] = "Oil and filter change";
  log["date"] = "2024-09-03T07:05:09Z";
  // The PUT sends the whole record as read back, with two fields edited.
  ASSERT_EQ(client.Put(path, auth(alice_), log.dump(), "application/json")->status, 200);
  auto read = body(client.Get(path, auth(alice_)));
  EXPECT_EQ(read["details"], "Oil and filter change");
  EXPECT_EQ(read["date"], "2024-09-03T07:05:09Z");
  EXPECT_EQ(body(client.Get("/service-logs", auth(alice_))).size(), 1u);

  EXPECT_EQ(client.Get(path, auth(bob_))->status, 404);
  EXPECT_EQ(client.Put(path, auth(bob_), log.dump(), "application/json")->status, 404);
  EXPECT_EQ(client.Delete(path, auth(bob_))->status, 404);
  EXPECT_EQ(body(client.Get("/service-logs", auth(bob_))).size(), 0u);

  // A log needs a system and details, and logs work that has happened.
  for (const auto* bad : {R"({"system": "Engines"})",
                          R"({"system": " ", "technician": "", "details": "Oil change"})",
                          R"({"system": "Engines", "technician": "Sam", "details": "\n"})",
                          R"({"system": "Engines", "technician": "", "details": "x",
                              "date": "9999-01-14"})"}) {
    // The cases refused here are a missing details field, a system of only a space, details of
    // only a newline, and a date in the year 9999. Whitespace counts as blank.
    const auto refused = client.Post("/service-logs", auth(alice_), bad, "application/json");
    EXPECT_EQ(refused->status, 422) << bad;
  }
  const auto blank = client.Post(
      "/service-logs", auth(alice_), R"({"system": "", "technician": "", "details": ""})",
      "application/json");
  EXPECT_EQ(body(blank)["detail"], "A service log needs at least a system and details.");
  // Reuses the local record, so only the date differs from the stored log.
  log["date"] = "9999-01-14";
  const auto future = client.Put(path, auth(alice_), log.dump(), "application/json");
  EXPECT_EQ(future->status, 422);
  EXPECT_EQ(body(future)["detail"], "The service date cannot be in the future.");
  // A date is a day the calendar has, with or without its time.
  for (const char* no_day : {"2024-02-31", "2023-02-29T10:00:00Z", "2024-13-01", "2024-09-03x"}) {
    log["date"] = no_day;
    const auto refused = client.Put(path, auth(alice_), log.dump(), "application/json");
    EXPECT_EQ(refused->status, 422) << no_day;
    EXPECT_EQ(body(refused)["detail"], "date must be an ISO 8601 date or date-time") << no_day;
  }
  // After all the refused updates, the date saved earlier is still stored.
  EXPECT_EQ(body(client.Get(path, auth(alice_)))["date"], "2024-09-03T07:05:09Z");
  EXPECT_EQ(body(client.Get("/service-logs", auth(alice_))).size(), 1u);
  EXPECT_EQ(client.Delete(path, auth(alice_))->status, 200);
  EXPECT_EQ(client.Get(path, auth(alice_))->status, 404);
  // A non-numeric id is answered with 404, the same as an unknown number.
  EXPECT_EQ(client.Get("/service-logs/abc", auth(alice_))->status, 404);
}

TEST_F(ApiTest, ChatHistoryEndpointsAnswerForTheOwnerOnly) {
  auto client = server_->client();
  // A new user has an empty sessions array. Unknown sessions are 404 for both read and delete,
  // while clearing all history succeeds even when there is nothing to clear.
  EXPECT_EQ(body(client.Get("/chat/history/sessions/", auth(alice_))), json::array());
  EXPECT_EQ(client.Get("/chat/history/no-such-session", auth(alice_))->status, 404);
  EXPECT_EQ(client.Delete("/chat/history/no-such-session", auth(alice_))->status, 404);
  EXPECT_EQ(client.Delete("/settings/chat-history", auth(alice_))->status, 200);
  auto storage = body(client.Get("/settings/storage", auth(alice_)));
  EXPECT_EQ(storage["chat_history_size"], "0 MB");
  EXPECT_EQ(storage["chat_history_bytes"], 0);
  auto info = body(client.Get("/settings/system-info", auth(alice_)));
  // The environment label follows the backend: "cloud" on PostgreSQL, "local" otherwise.
  EXPECT_EQ(info["environment"], ApiServerProcess::on_postgres() ? "cloud" : "local");
  // The UI says what answers are made from, and refuses a file over the limit before sending it.
  EXPECT_EQ(info["language_model"], false);
  EXPECT_GT(info["max_upload_bytes"].get<std::size_t>(), 0U);
}

// Unknown paths and methods give JSON details. Also covered: CORS for the app's own origin and for
// foreign origins, the development origins switch, and the Host check.
TEST_F(ApiTest, HttpHygiene) {
  auto client = server_->client();
  auto unknown = client.Get("/no/such/path", auth(alice_));
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(body(unknown)["detail"], "Not found");
  auto wrong_method = client.Patch("/settings/", auth(alice_), "{}", "application/json");
  EXPECT_EQ(wrong_method->status, 405);
  EXPECT_FALSE(body(wrong_method)["detail"].get<std::string>().empty());

  auto preflight = client.Options(
      "/settings/", {{"Origin", "keelory://localhost"},
                     {"Access-Control-Request-Method", "PUT"},
                     {"Access-Control-Request-Headers", "authorization, content-type"}});
  // The preflight echoes the app's origin, and its allowed headers list Authorization capitalised
  // even though the request asked in lowercase.
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "keelory://localhost");
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("Authorization"),
            std::string::npos);
  auto foreign = client.Options(
      "/settings/", {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "PUT"}});
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
  // The development server's origin only when the setting asks for it.
  auto development = client.Get("/health", {{"Origin", "http://localhost:1420"}});
  EXPECT_FALSE(development->has_header("Access-Control-Allow-Origin"));
  // A second server process with the development origins turned on. It lives only for the rest of
  // this test.
  ApiServerProcess developing(std::map<std::string, std::string>{{"KEELORY_DEV_ORIGINS", "1"}});
  for (const char* origin : {"http://localhost:1420", "http://127.0.0.1:1420"}) {
    auto allowed = developing.client().Get("/health", {{"Origin", origin}});
    EXPECT_EQ(allowed->get_header_value("Access-Control-Allow-Origin"), origin);
  }
  EXPECT_FALSE(developing.client()
                   .Get("/health", {{"Origin", "https://evil.example"}})
                   ->has_header("Access-Control-Allow-Origin"));

  // The desktop's server answers to its own loopback names only; a cloud
  // instance to whatever name its users reach it by.
  if (!ApiServerProcess::on_postgres()) {
    auto rebinding =
        client.Get("/health", {{"Host", "evil.example:" + std::to_string(server_->port())}});
    EXPECT_EQ(rebinding->status, 403);
    EXPECT_FALSE(body(rebinding)["detail"].get<std::string>().empty());
  }
  // A loopback name with the server's own port passes on both backends.
  auto own_name = client.Get("/health", {{"Host", "localhost:" + std::to_string(server_->port())}});
  EXPECT_EQ(own_name->status, 200);
}

TEST_F(ApiTest, SignInRefusalsSpeakTheProtocol) {
  const auto wrong = json::parse(server_->sign_in("alice@example.com", "not her password"));
  EXPECT_EQ(wrong["__type"], "NotAuthorizedException");
  EXPECT_EQ(wrong["message"], "Incorrect username or password.");
  // An unknown user gets the same __type as a wrong password.
  const auto nobody = json::parse(server_->sign_in("nobody@example.com", "whatever pass"));
  EXPECT_EQ(nobody["__type"], "NotAuthorizedException");
}

// A SignUp request whose email attribute equals the username. Tests edit a copy to break one rule
// at a time.
json sign_up_body(const std::string& email, const std::string& password,
                  const std::string& client = "keelory-desktop") {
  return {{"ClientId", client},
          {"Username", email},
          {"Password", password},
          {"UserAttributes", json::array({{{"Name", "email"}, {"Value", email}}})}};
}

json answer_of(const ApiServerProcess::IdentityAnswer& answer) { return json::parse(answer.body); }

// An IPv4 address of this machine outside the loopback network, if it has one.
std::string non_loopback_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  std::string found;
  // The loop stops at the first match because `found` becomes non-empty.
  for (const ifaddrs* entry = list; entry != nullptr && found.empty(); entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    if ((ntohl(address->sin_addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) found = text;
  }
  // The list is freed on every path once getifaddrs has succeeded.
  freeifaddrs(list);
  return found;
}

// Reads the whole file in binary mode, so database pages can be searched as raw bytes.
std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST_F(ApiTest, SignUpRefusalsSpeakTheProtocolAndCreateNothing) {
  if (ApiServerProcess::on_postgres()) {
    GTEST_SKIP() << "sign-up is the desktop's (a cloud takes none: CloudRoleTakesNoSignUps)";
  }
  struct Case {
    const char* name;
    json body;
    const char* type;
    const char* message;  // empty: any non-empty message
  };
  json other_email = sign_up_body("dave@example.com", "long enough pass");
  other_email["UserAttributes"][0]["Value"] = "someone-else@example.com";
  // The Password key is erased, so the request has no password field at all rather than an empty
  // one.
  json no_password = sign_up_body("dave@example.com", "");
  no_password.erase("Password");
  // The second case has a leading space and mixed case, and it still counts as the existing
  // account.
  const std::vector<Case> cases = {
      {"existing e-mail", sign_up_body("alice@example.com", "another password"),
       "UsernameExistsException", "An account with the given email already exists."},
      {"existing e-mail, other case", sign_up_body(" Alice@Example.COM", "another password"),
       "UsernameExistsException", "An account with the given email already exists."},
      {"short password", sign_up_body("dave@example.com", "seven77"), "InvalidPasswordException",
       ""},
      // Seven characters in fourteen bytes: the rule counts characters.
      {"short password in bytes only",
       sign_up_body("dave@example.com", "\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1\u00f1"),
       "InvalidPasswordException", ""},
      {"malformed e-mail", sign_up_body("dave.example.com", "long enough pass"),
       "InvalidParameterException", "Invalid email address format."},
      {"e-mail attribute not the user name", other_email, "InvalidParameterException", ""},
      {"no password", no_password, "InvalidParameterException", ""},
      {"wrong app client", sign_up_body("dave@example.com", "long enough pass", "other-app"),
       "ResourceNotFoundException", ""},
  };
  for (const auto& c : cases) {
    const auto answer = server_->identity("SignUp", c.body.dump());
    EXPECT_EQ(answer.status, 400) << c.name;
    const auto refusal = json::parse(answer.body);
    EXPECT_EQ(refusal["__type"], c.type) << c.name;
    const std::string message = refusal.value("message", "");
    // An empty C string means any non-empty message is accepted.
    if (*c.message != '\0') {
      EXPECT_EQ(message, c.message) << c.name;
    } else {
      EXPECT_FALSE(message.empty()) << c.name;
    }
  }
  // Checking the user list afterwards shows no refused sign-up created an account under either
  // address.
  const auto users = server_->run_command("user list");
  EXPECT_EQ(users.output.find("dave"), std::string::npos) << users.output;
  EXPECT_EQ(users.output.find("someone-else"), std::string::npos) << users.output;
}

TEST_F(ApiTest, SignUpConfirmsAtOnceAndTheAccountSignsIn) {
  if (ApiServerProcess::on_postgres()) {
    GTEST_SKIP() << "sign-up is the desktop's (a cloud takes none: CloudRoleTakesNoSignUps)";
  }
  const std::string password = "Carol's long password";
  const auto created =
      server_->identity("SignUp", sign_up_body("Carol@Example.com", password).dump());
  ASSERT_EQ(created.status, 200) << created.body;
  const auto answer = answer_of(created);
  EXPECT_EQ(answer["UserConfirmed"], true);
  const std::string sub = answer.value("UserSub", "");
  ASSERT_FALSE(sub.empty());

  const auto tokens = json::parse(server_->sign_in("carol@example.com", password));
  ASSERT_TRUE(tokens.contains("IdToken")) << tokens.dump();
  EXPECT_EQ(parse_jwt(tokens["IdToken"].get<std::string>())->claims["sub"], sub);
  EXPECT_EQ(server_->client().Get("/settings/", auth(tokens))->status, 200);
  const auto wrong = json::parse(server_->sign_in("carol@example.com", "not her password"));
  EXPECT_EQ(wrong["__type"], "NotAuthorizedException");

  // The account keeps a verifier, never the password.
  std::string stored;
  // Reads every file whose name starts with keelory.db, so SQLite's side files such as a
  // write-ahead log are searched too. The iteration does not recurse.
  for (const auto& entry : std::filesystem::directory_iterator(server_->data_dir())) {
    if (entry.path().filename().string().starts_with("keelory.db")) {
      stored += file_bytes(entry.path());
    }
  }
  // Finding the email first proves the scan read the stored account. Without that, the missing
  // password would prove nothing.
  ASSERT_NE(stored.find("carol@example.com"), std::string::npos);
  EXPECT_EQ(stored.find(password), std::string::npos);
}

TEST_F(ApiTest, SignUpOnlyFromThisMachine) {
  const std::string address = non_loopback_address();
  if (address.empty()) GTEST_SKIP() << "this machine has no address outside loopback";
  // Still a loopback server: the connection only leaves from another local address.
  auto client = server_->client();
  // The connection's local end is bound to the non-loopback address, so the server sees a peer
  // that is not loopback.
  client.set_interface(address);
  const auto answer = server_->identity(
      client, "SignUp", sign_up_body("erin@example.com", "long enough pass").dump());
  EXPECT_EQ(answer.status, 400) << answer.body;
  EXPECT_EQ(answer_of(answer)["__type"], "NotAuthorizedException");
  EXPECT_EQ(server_->run_command("user list").output.find("erin"), std::string::npos);
  // The other operations still answer such a connection.
  const auto sign_in = server_->identity(
      client, "InitiateAuth",
      json{{"AuthFlow", "USER_SRP_AUTH"},
           {"ClientId", "keelory-desktop"},
           {"AuthParameters", {{"USERNAME", "alice@example.com"}, {"SRP_A", "0a"}}}}
          .dump());
  // InitiateAuth over the same connection still gets 200, so the refusal above is specific to
  // SignUp.
  EXPECT_EQ(sign_in.status, 200) << sign_in.body;
}

// Rows that `user_sub` still has in the tables that keep user rows (a
// passage of the index belongs to its document's owner).
int rows_of(const ApiServerProcess& server, const std::string& user_sub) {
  // Six counts are summed. search_chunks is counted through the documents the sub owns. The result
  // of step() is ignored because a COUNT(*) without GROUP BY always returns one row.
  auto db = server.database();
  const char* queries[] = {
      "SELECT COUNT(*) FROM documents WHERE user_sub = ?1",
      "SELECT COUNT(*) FROM search_chunks WHERE document_id IN"
      " (SELECT id FROM documents WHERE user_sub = ?1)",
      "SELECT COUNT(*) FROM search_text_status WHERE user_sub = ?1",
      "SELECT COUNT(*) FROM user_settings WHERE user_sub = ?1",
      "SELECT COUNT(*) FROM service_logs WHERE user_sub = ?1",
      "SELECT COUNT(*) FROM auth_sessions WHERE user_sub = ?1"};
  int rows = 0;
  for (const char* sql : queries) {
    auto query = db.prepare(sql);
    query.bind(1, user_sub);
    query.step();
    rows += static_cast<int>(query.integer(0));
  }
  return rows;
}

TEST_F(ApiTest, UserRemoveTakesTheUsersDataUnlessToldToKeepIt) {
  auto client = server_->client();
  // Runs twice with a new user each time: hank is removed with his data, gina with --keep-data.
  for (const bool keep : {false, true}) {
    const std::string email = keep ? "gina@example.com" : "hank@example.com";
    server_->add_user(email, "a long password");
    const auto who = json::parse(server_->sign_in(email, "a long password"));
    const std::string sub = parse_jwt(who["IdToken"].get<std::string>())->claims["sub"];
    // The stored-file count is compared relative to this baseline, so files left by other tests do
    // not matter.
    const auto files_before = server_->stored_file_count();
    ASSERT_EQ(upload(who, "notes.txt", kText, "Engines")->status, 200);
    ASSERT_EQ(
        client.Put("/settings/", auth(who), R"({"auto_sync": true})", "application/json")->status,
        200);
    ASSERT_EQ(client
                  .Post("/service-logs", auth(who),
                        R"({"system": "Engines", "technician": "Sam", "details": "Oil"})",
                        "application/json")
                  ->status,
              201);
    // The document, settings and service log each add at least one row, so the user has more than
    // three rows before the removal.
    ASSERT_GT(rows_of(*server_, sub), 3);
    ASSERT_EQ(server_->stored_file_count(), files_before + 1);

    const auto removed =
        server_->run_command("user remove " + email + (keep ? " --keep-data" : ""));
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(server_->run_command("user list").output.find(email), std::string::npos);
    EXPECT_EQ(json::parse(server_->sign_in(email, "a long password"))["__type"],
              "NotAuthorizedException");
    // Either way the account is gone and cannot sign in. Only the rows, the stored file and the
    // output differ between the two branches.
    if (keep) {
      EXPECT_NE(removed.output.find("kept"), std::string::npos) << removed.output;
      EXPECT_GT(rows_of(*server_, sub), 3);
      EXPECT_EQ(server_->stored_file_count(), files_before + 1);
    } else {
      EXPECT_NE(removed.output.find("1 document"), std::string::npos) << removed.output;
      EXPECT_EQ(rows_of(*server_, sub), 0);
      EXPECT_EQ(server_->stored_file_count(), files_before);
    }
  }
  // Removing an unknown user exits with status 1.
  EXPECT_EQ(server_->run_command("user remove nobody@example.com").status, 1);
}

// A fresh cloud-role process with no users: SignUp is refused, and the user list prints nothing at
// all.
TEST(ApiProcessTest, CloudRoleTakesNoSignUps) {
  ApiServerProcess cloud(std::map<std::string, std::string>{{"KEELORY_ROLE", "cloud"}});
  const auto answer =
      cloud.identity("SignUp", sign_up_body("frank@example.com", "long enough pass").dump());
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(answer_of(answer)["__type"], "NotAuthorizedException");
  EXPECT_EQ(cloud.run_command("user list").output, "");
}

TEST(ApiProcessTest, TakenPortIsAClearFailure) {
  ApiServerProcess first;
  // Runs the program with no command and with KEELORY_PORT set to the port the first process
  // holds. The run must fail with a non-zero status and say "already in use", and the first server
  // must still answer.
  const auto second = first.run_command("", "", {{"KEELORY_PORT", std::to_string(first.port())}});
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.output.find("already in use"), std::string::npos) << second.output;
  EXPECT_EQ(first.client().Get("/health")->status, 200);
}

}  // namespace
