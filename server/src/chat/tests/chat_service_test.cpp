/*
 * Runs ChatService end to end over a real indexed data folder. Documents are uploaded through
 * IndexedFolder and found through ChunkIndex, then answered in one of two ways: offline by the
 * extractive composer, or online through an OpenAiCompatibleModel aimed at a local httplib server.
 * Every exchange is recorded in ChatHistoryStore. FakeModelEndpoint answers on a background thread
 * and keeps the last request body and Authorization header, so tests can check what the service
 * sent. The fixture builds the store, index and history on one folder, so uploads, removals and
 * history reads in a test all see the same data, and closed_port drives the path where the model
 * cannot be reached.
 */
#include "chat/chat_service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "chat/answer_composer.h"
#include "core/http_error.h"
#include "docs/testing/fixture_documents.h"
#include "search/chunk_index.h"
#include "search/document_indexer.h"
#include "search/testing/indexed_folder.h"

namespace keelory::server::chat {
namespace {

namespace fs = std::filesystem;
namespace fixtures = docs::testing;

// A stand-in for an outside chat-completions endpoint, on loopback.
class FakeModelEndpoint {
 public:
  // The route is registered and the port bound on the calling thread, so port_ and base_url are
  // settled before the server thread starts serving.
  explicit FakeModelEndpoint(std::string answer) : answer_(std::move(answer)) {
    server_.Post("/v1/chat/completions",
                 [this](const httplib::Request& req, httplib::Response& res) {
                   // Parsing with exceptions turned off gives a discarded value for a body that is
                   // not JSON, instead of throwing inside the server thread.
                   last_request_ = nlohmann::json::parse(req.body, nullptr, false);
                   last_authorization_ = req.get_header_value("Authorization");
                   // The body has the chat-completions shape: choices[0].message holds an
                   // assistant role and the configured answer as its content.
                   nlohmann::json body = {
                       {"choices", {{{"message", {{"role", "assistant"}, {"content", answer_}}}}}}};
                   res.set_content(body.dump(), "application/json");
                 });
    // Binding to any port lets the system pick a free loopback port, so tests running side by side
    // do not collide.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // listen_after_bind blocks until stop is called, so stopping first is what lets join return.
  ~FakeModelEndpoint() {
    server_.stop();
    thread_.join();
  }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  // Set between requests only: the server thread reads it while answering.
  void answer_with(std::string answer) { answer_ = std::move(answer); }

  // These two are public so tests can read and reset them. The server thread writes them, and the
  // test reads them after its synchronous request has returned.
  nlohmann::json last_request_;
  std::string last_authorization_;

 private:
  std::string answer_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// A loopback port with nothing listening: bound once, then released.
int closed_port() {
  // Binding to port 0 on loopback lets the kernel choose a free port. getsockname reads that port
  // back, and closing the socket leaves nothing listening there, so a connection to it fails at
  // once.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// The fixture's members are initialised in declaration order. data_ comes first, so the references
// taken from it and the history store built on its folder are valid.
class ChatServiceTest : public ::testing::Test {
 protected:
  std::int64_t upload(const std::string& user, const std::string& name, const std::string& tag,
                      const std::string& bytes, const std::string& type) {
    return data_.upload(user, name, tag, bytes, type);
  }

  // There are three pages: the fuel filter is on page 2 and the raw-water impeller interval on
  // page 3. The page_numbers assertions below rely on this layout.
  std::int64_t upload_engine_manual(const std::string& user = "alice") {
    return upload(user, "engine-manual.pdf", "Engines",
                  fixtures::make_pdf({
                      fixtures::text_page(
                          {"Engine Manual", "Welcome aboard. Keep this manual with the vessel."}),
                      fixtures::text_page({"Fuel System", "Change the fuel filter every 500 hours.",
                                           "Bleed the fuel system after changing the filter."}),
                      fixtures::text_page({"Raw-Water Cooling",
                                           "Replace the raw-water impeller every 200 hours or",
                                           "annually, whichever comes first.",
                                           "Carry a spare impeller and cover gasket aboard."}),
                  }),
                  "application/pdf");
  }

  // By default a question is asked offline, with no tag filter, and starts a new session.
  nlohmann::json ask(const ChatService& service, const std::string& user,
                     const std::string& message, std::optional<std::string> tag = std::nullopt,
                     std::optional<std::string> session = std::nullopt,
                     AnswerMode mode = AnswerMode::offline) {
    return service.answer(user, ChatRequest{message, std::move(tag), mode, std::move(session)});
  }

  // Passing the chat history migrations makes the chat tables exist in the same folder as the
  // documents and the index.
  search::testing::IndexedFolder data_{"keelory-chat-", KEELORY_EXTRACT_WORKER,
                                       chat_history_migrations()};
  DataFolder& folder_ = data_.folder();
  DocumentStore& documents_ = data_.documents();
  search::ChunkIndex& index_ = data_.index();
  ChatHistoryStore history_{folder_};
};

TEST_F(ChatServiceTest, CitesThePageThatAnswersAndKeepsTheConversation) {
  auto manual = upload_engine_manual();
  // A null model means the service can only answer extractively.
  ChatService service(documents_, index_, history_, nullptr);

  auto first = ask(service, "alice", "How often should the raw-water impeller be replaced?");
  const std::string session = first["session_id"];
  EXPECT_FALSE(session.empty());
  EXPECT_NE(first["reply"].get<std::string>().find("every 200 hours or annually"),
            std::string::npos)
      << first["reply"];
  ASSERT_EQ(first["references"].size(), 1u);
  EXPECT_EQ(first["references"][0]["source_id"], manual);
  EXPECT_EQ(first["references"][0]["source_name"], "engine-manual.pdf");
  // Page 3 is the raw-water cooling page of the manual.
  EXPECT_EQ(first["references"][0]["page_numbers"], nlohmann::json::array({3}));

  // Passing the returned session id continues that session instead of starting a new one.
  auto follow_up = ask(service, "alice", "And the fuel filter?", std::nullopt, session);
  EXPECT_EQ(follow_up["session_id"], session);
  EXPECT_EQ(follow_up["references"][0]["page_numbers"], nlohmann::json::array({2}));

  // Two exchanges in one session give one session summary, titled from the first message.
  auto sessions = history_.sessions("alice");
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].title, "How often should the raw-water impeller be replaced?");
  auto exchanges = history_.exchanges("alice", session);
  ASSERT_TRUE(exchanges);
  ASSERT_EQ(exchanges->size(), 2u);
  EXPECT_EQ((*exchanges)[0].message, "How often should the raw-water impeller be replaced?");
  EXPECT_EQ((*exchanges)[0].references, first["references"]);
  EXPECT_EQ((*exchanges)[1].reply, follow_up["reply"]);

  try {
    // Another user naming alice's session gets 404, the same status a session that does not exist
    // would get.
    ask(service, "bob", "impeller", std::nullopt, session);  // alice's session
    ADD_FAILURE() << "another user's session was accepted";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.status(), 404);
  }
}

// The Plumbing tag rules out alice's Engines manual, and the per-user filter rules out bob's copy.
// Carol owns nothing, so she gets the not-found reply and no references.
TEST_F(ChatServiceTest, SearchesOnlyTheUsersDocumentsOfTheChosenSystem) {
  upload_engine_manual();
  auto pump = upload("alice", "bilge-pump.txt", "Plumbing",
                     "Bilge Pump\n\nReplace the bilge pump impeller when its vanes are cracked.",
                     "text/plain");
  upload_engine_manual("bob");
  ChatService service(documents_, index_, history_, nullptr);

  auto plumbing = ask(service, "alice", "When should the impeller be replaced?", "Plumbing");
  ASSERT_EQ(plumbing["references"].size(), 1u);
  EXPECT_EQ(plumbing["references"][0]["source_id"], pump);

  auto carol = ask(service, "carol", "How often should the raw-water impeller be replaced?");
  EXPECT_TRUE(carol["references"].empty());
  EXPECT_NE(carol["reply"].get<std::string>().find("could not find anything"), std::string::npos);
}

TEST_F(ChatServiceTest, DeletedDocumentIsNeverCitedAgain) {
  auto manual = upload_engine_manual();
  ChatService service(documents_, index_, history_, nullptr);
  ASSERT_FALSE(ask(service, "alice", "raw-water impeller replacement")["references"].empty());
  // Once the document is removed, its chunks must no longer come back from the index.
  ASSERT_TRUE(documents_.remove("alice", manual));
  auto after = ask(service, "alice", "raw-water impeller replacement");
  EXPECT_TRUE(after["references"].empty()) << after;
}

// In online mode the model's "[1]" marker is rewritten into a "(name, p. N)" citation. The
// settings callback supplies the model name and max_tokens sent in the request, the key goes out
// as a Bearer header, and the second message lists the numbered passages.
TEST_F(ChatServiceTest, OnlineModeUsesTheModelWithThePassagesAndCitations) {
  upload_engine_manual();
  FakeModelEndpoint endpoint("Issue Overview\nReplace it every 200 hours or annually [1].");
  OpenAiCompatibleModel model(endpoint.base_url(), "test-key");
  // The callback returns the same settings whatever string it is given.
  ChatService service(documents_, index_, history_, &model, [](const std::string&) {
    return ModelSettings{"gpt-4o", 0.5, 300};
  });

  auto reply = ask(service, "alice", "How often should the raw-water impeller be replaced?",
                   std::nullopt, std::nullopt, AnswerMode::online);
  EXPECT_EQ(reply["reply"],
            "Issue Overview\nReplace it every 200 hours or annually "
            "(engine-manual.pdf, p. 3).");
  EXPECT_EQ(reply["references"][0]["page_numbers"], nlohmann::json::array({3}));
  EXPECT_EQ(endpoint.last_request_["model"], "gpt-4o");
  EXPECT_EQ(endpoint.last_request_["max_tokens"], 300);
  EXPECT_EQ(endpoint.last_authorization_, "Bearer test-key");
  EXPECT_NE(endpoint.last_request_["messages"][1]["content"].get<std::string>().find(
                "[1] engine-manual.pdf, page 3"),
            std::string::npos);

  // Offline mode never calls the model.
  endpoint.last_request_ = nullptr;
  // last_request_ was cleared just before, so finding it still null after this offline ask shows
  // that no request reached the endpoint.
  auto offline = ask(service, "alice", "raw-water impeller replaced");
  EXPECT_TRUE(endpoint.last_request_.is_null());
  EXPECT_NE(offline["reply"].get<std::string>().find(kExtractiveNote), std::string::npos);
}

// Each model answer is kept only if it cites nothing but passage 1 and names no page other than 3.
// Otherwise the extractive answer, with its note, replaces it. In both outcomes the reply still
// states the 200-hour interval and cites page 3.
TEST_F(ChatServiceTest, ModelAnswerCitingWhatItWasNotGivenIsReplacedByTheExtractiveOne) {
  upload_engine_manual();
  FakeModelEndpoint endpoint("");
  OpenAiCompatibleModel model(endpoint.base_url(), "key");
  ChatService service(documents_, index_, history_, &model);
  const struct {
    const char* model_answer;
    bool kept;
  } cases[] = {
      {"Issue Overview\nReplace it every 200 hours [1].", true},
      {"Issue Overview\nReplace it every 200 hours [1], as page 3 says.", true},
      {"Issue Overview\nReplace it every 100 hours [4].", false},  // only one passage given
      {"Issue Overview\nReplace it every 200 hours [1]; see also page 12.", false},
      {"Issue Overview\nReplace it every 200 hours (engine-manual.pdf, p. 7).", false},
      {"Issue Overview\nReplace it every 200 hours.", false},  // cites nothing
  };
  for (const auto& c : cases) {
    // The answer is changed between requests only; ask returns after the server thread has
    // answered.
    endpoint.answer_with(c.model_answer);
    auto reply = ask(service, "alice", "How often should the raw-water impeller be replaced?",
                     std::nullopt, std::nullopt, AnswerMode::online);
    const std::string text = reply["reply"];
    // The extractive note is absent exactly when the model's answer was kept.
    EXPECT_EQ(text.find(kExtractiveNote) == std::string::npos, c.kept) << c.model_answer;
    EXPECT_NE(text.find("every 200 hours"), std::string::npos) << c.model_answer;
    EXPECT_EQ(reply["references"][0]["page_numbers"], nlohmann::json::array({3})) << c.model_answer;
  }
}

TEST_F(ChatServiceTest, OnlineModeFallsBackWhenTheModelIsDown) {
  upload_engine_manual();
  // Nothing listens on this port, so the call fails and the service falls back to the extractive
  // answer, with its note. The 5-second timeout bounds the wait if the failure is slow.
  OpenAiCompatibleModel model("http://127.0.0.1:" + std::to_string(closed_port()) + "/v1", "key",
                              std::chrono::seconds(5));
  ChatService service(documents_, index_, history_, &model);
  auto reply = ask(service, "alice", "How often should the raw-water impeller be replaced?",
                   std::nullopt, std::nullopt, AnswerMode::online);
  const std::string text = reply["reply"];
  EXPECT_NE(text.find("every 200 hours or annually"), std::string::npos) << text;
  EXPECT_NE(text.find(kExtractiveNote), std::string::npos);
  EXPECT_EQ(reply["references"][0]["page_numbers"], nlohmann::json::array({3}));
}

}  // namespace
}  // namespace keelory::server::chat
