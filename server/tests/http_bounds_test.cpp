// keelory-api's HTTP layer against clients that send too much, too slowly
// or not at all: a real server process, raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "api_server_process.h"

using json = nlohmann::json;

namespace {

// A plain TCP connection to the server; closed when it goes out of scope.
class RawClient {
 public:
  // `source`: the loopback address to connect from (any of 127.0.0.0/8), so
  // that one test can be several clients.
  // `receive_buffer`: a small one, set before connecting, keeps the window
  // the server may send into small.
  explicit RawClient(std::uint16_t port, const char* source = nullptr, int receive_buffer = 0)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    if (source != nullptr) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source, &local.sin_addr);
      if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        throw std::runtime_error("cannot bind to the source address");
      }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("cannot connect to the test server");
    }
    timeval limit{30, 0};  // a hang fails the test instead of stalling it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends what the server takes; false once it stopped taking bytes.
  bool send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Everything the server sends until it closes the connection ("" on a
  // hang past the receive time-out, with `closed` false).
  std::string read_to_close(bool* closed = nullptr) {
    std::string received;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) {
        if (closed != nullptr) *closed = true;
        return received;
      }
      if (n < 0) {
        if (closed != nullptr) *closed = false;
        return received;
      }
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Reads until `count` complete responses with Content-Length have arrived.
  std::vector<std::string> read_responses(std::size_t count) {
    std::vector<std::string> responses;
    std::string pending;
    char buffer[4096];
    while (responses.size() < count) {
      const auto head_end = pending.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto length_at = pending.find("Content-Length: ");
        const std::size_t length =
            length_at < head_end ? std::stoul(pending.substr(length_at + 16)) : 0;
        if (pending.size() >= head_end + 4 + length) {
          responses.push_back(pending.substr(0, head_end + 4 + length));
          pending.erase(0, head_end + 4 + length);
          continue;
        }
      }
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(n));
    }
    return responses;
  }

 private:
  int fd_;
};

std::string status_line(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

class HttpBoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<ApiServerProcess>();
    server_->add_user("alice@example.com", "alice password");
    token_ = json::parse(server_->sign_in("alice@example.com", "alice password"))["IdToken"];
  }
  static void TearDownTestSuite() { server_.reset(); }

  static std::string host() {
    return "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  }
  static std::string get(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\n" + host() + extra + "\r\n";
  }

  static inline std::unique_ptr<ApiServerProcess> server_;
  static inline std::string token_;
};

TEST_F(HttpBoundsTest, OversizedOrMalformedHeadsAreRefusedAndClosed) {
  std::string many_headers;
  for (int i = 0; i < 200; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": x\r\n";
  const std::string long_value = "X-Long: " + std::string(70 * 1024, 'a') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"200 header fields", get("/health", many_headers), "431"},
      {"70 kB in one header", get("/health", long_value), "431"},
      {"10 kB request target", get("/health?q=" + std::string(10 * 1024, 'a')), "414"},
      {"no version", "GET /health\r\n" + host() + "\r\n", "400"},
      {"header without a colon", get("/health", "Broken header\r\n"), "400"},
      {"folded header", get("/health", "X-A: 1\r\n  continued\r\n"), "400"},
      {"Content-Length not a number",
       "PUT /settings/ HTTP/1.1\r\n" + host() + "Content-Length: 12abc\r\n\r\n", "400"},
      {"Content-Length with chunked",
       "PUT /settings/ HTTP/1.1\r\n" + host() +
           "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n",
       "400"},
      {"JSON body over its limit, announced",
       "PUT /settings/ HTTP/1.1\r\n" + host() + "Content-Length: 60000000\r\n\r\n", "413"},
  };
  for (const auto& c : cases) {
    RawClient client(server_->port());
    client.send(c.request);
    bool closed = false;
    const std::string response = client.read_to_close(&closed);
    EXPECT_EQ(status_line(response).substr(9, 3), c.status) << c.name << ": " << response;
    EXPECT_NE(response.find("\"detail\""), std::string::npos) << c.name;
    EXPECT_TRUE(closed) << c.name;
  }
}

TEST_F(HttpBoundsTest, EndlessHeadersAreCutOffAtTheLimit) {
  // A client streaming header lines without end: the server refuses once the
  // head passes its limit instead of buffering whatever arrives.
  RawClient client(server_->port());
  client.send("GET /health HTTP/1.1\r\n" + host());
  const std::string line = "X-Filler: " + std::string(1000, 'b') + "\r\n";
  std::string block;
  for (int i = 0; i < 64; ++i) block += line;
  for (int i = 0; i < 1024 && client.send(block); ++i) {
  }
  bool closed = false;
  const std::string response = client.read_to_close(&closed);
  EXPECT_TRUE(closed);
  if (!response.empty()) {
    EXPECT_EQ(status_line(response).substr(9, 3), "431");
  }
}

TEST_F(HttpBoundsTest, SlowAndSilentClientsHoldNoWorker) {
  // Sixteen clients that never finish: eight trickle a head, eight announce
  // a body that never comes. Every worker would be taken if each held one.
  std::vector<std::unique_ptr<RawClient>> stalled;
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    stalled.back()->send("GET /health HTTP/1.1\r\n" + host() + "X-Slow: 1\r\n");
  }
  for (int i = 0; i < 8; ++i) {
    stalled.push_back(std::make_unique<RawClient>(server_->port()));
    stalled.back()->send("PUT /settings/ HTTP/1.1\r\n" + host() + "Authorization: Bearer " +
                         token_ +
                         "\r\nContent-Type: application/json\r\nContent-Length: 500000\r\n\r\n{");
  }
  auto client = server_->client();
  client.set_read_timeout(10, 0);
  const auto health = client.Get("/health");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  const auto settings =
      client.Get("/settings/", httplib::Headers{{"Authorization", "Bearer " + token_}});
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->status, 200);
  EXPECT_NE(
      json::parse(server_->sign_in("alice@example.com", "alice password")).value("IdToken", ""),
      "");

  // Each stalled request is ended with a 408 once its time is up, and its
  // connection closed (the server allows 10 s).
  for (auto* slow : {stalled.front().get(), stalled.back().get()}) {
    bool closed = false;
    const std::string response = slow->read_to_close(&closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(status_line(response).substr(9, 3), "408") << response;
  }
}

TEST_F(HttpBoundsTest, KeepAlivePipeliningAndChunkedBodies) {
  RawClient client(server_->port());
  const std::string auth = "Authorization: Bearer " + token_ + "\r\n";
  const std::string body = R"({"chat_temperature": 0.5})";
  std::string chunked;
  for (std::size_t i = 0; i < body.size(); i += 7) {
    const auto piece = body.substr(i, 7);
    char size[8];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  // Three requests in one write: the answers come back in order on one connection.
  client.send(get("/health") + "PUT /settings/ HTTP/1.1\r\n" + host() + auth +
              "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked +
              get("/settings/", auth));
  const auto responses = client.read_responses(3);
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(status_line(responses[0]), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(responses[1]), "HTTP/1.1 200 OK") << responses[1];
  EXPECT_NE(responses[2].find("\"chat_temperature\":0.5"), std::string::npos) << responses[2];
}

TEST_F(HttpBoundsTest, AClientThatReadsNoAnswersHoldsUpNoOneElse) {
  // Thousands of pipelined requests from a client that reads nothing, with a
  // small receive window: its answers back up until the server cannot send
  // and stops reading it. Nobody else may wait for it, and it still gets every
  // answer, in order, once it reads.
  constexpr int kRequests = 20'000;
  RawClient silent(server_->port(), nullptr, 4096);
  std::string requests;
  for (int i = 0; i < kRequests; ++i) requests += get("/health");
  std::thread sender([&] { silent.send(requests); });

  for (int i = 0; i < 3; ++i) {
    RawClient other(server_->port());
    other.send(get("/health"));
    const auto answer = other.read_responses(1);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(status_line(answer[0]), "HTTP/1.1 200 OK");
  }
  const auto answers = silent.read_responses(kRequests);
  sender.join();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(std::count_if(answers.begin(), answers.end(),
                          [](const std::string& answer) {
                            return status_line(answer) == "HTTP/1.1 200 OK";
                          }),
            kRequests);
}

TEST_F(HttpBoundsTest, NoRequestHidesBehindAnother) {
  // Each first request frames its body in a way two parsers could read
  // differently; what follows it must never be served as a request.
  const std::string smuggled = get("/smuggled");
  const std::string post = "POST /settings/sync-run HTTP/1.1\r\n" + host();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"two lengths", post + "Content-Length: 0\r\nContent-Length: " +
                          std::to_string(smuggled.size()) + "\r\n\r\n"},
      {"two codings",
       post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\n"},
      {"chunked HTTP/1.0 kept alive",
       "POST /settings/sync-run HTTP/1.0\r\n" + host() +
           "Connection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
      {"two Host fields", "GET /health HTTP/1.1\r\n" + host() + "Host: other.example\r\n\r\n"},
  };
  for (const auto& [name, request] : cases) {
    RawClient client(server_->port());
    client.send(request + smuggled);
    bool closed = false;
    const std::string response = client.read_to_close(&closed);
    EXPECT_EQ(status_line(response), "HTTP/1.1 400 Bad Request") << name << ": " << response;
    EXPECT_NE(response.find("Connection: close"), std::string::npos) << name;
    EXPECT_EQ(response.find("HTTP/1.1", 1), std::string::npos) << name << ": " << response;
    EXPECT_TRUE(closed) << name;
  }
}

TEST_F(HttpBoundsTest, BodiesAreRefusedFromTheHeadBeforeAnyIsRead) {
  // Only the head is sent: each refusal must come without the body.
  const std::string upload = "POST /documents/upload HTTP/1.1\r\n";
  const std::string form = "Content-Type: multipart/form-data; boundary=XY\r\n";
  const std::string bearer = "Authorization: Bearer " + token_ + "\r\n";
  const auto length = [](std::size_t megabytes) {
    return "Content-Length: " + std::to_string(megabytes * 1024 * 1024) + "\r\n\r\n";
  };
  struct Case {
    const char* name;
    std::string head;
    const char* status;
  };
  const std::vector<Case> cases = {
      {"an upload to a route that takes none",
       "POST /health HTTP/1.1\r\n" + host() + form + length(45), "405"},
      {"an upload to the sign-in service",
       "POST /identity HTTP/1.1\r\n" + host() + form + length(10), "413"},
      {"a form over the JSON limit",
       "PUT /settings/ HTTP/1.1\r\n" + host() + bearer + form + length(2), "413"},
      {"an unknown route", "POST /nowhere HTTP/1.1\r\n" + host() + length(1), "404"},
      {"no token", upload + host() + "Origin: keelory://localhost\r\n" + form + length(40), "401"},
      {"a forged token", upload + host() + "Authorization: Bearer a.b.c\r\n" + form + length(40),
       "401"},
      {"a foreign Host", upload + "Host: attacker.example\r\n" + bearer + form + length(40), "403"},
      {"an upload over the upload limit", upload + host() + bearer + form + length(60), "413"},
  };
  for (const auto& c : cases) {
    RawClient client(server_->port());
    client.send(c.head);
    bool closed = false;
    const std::string response = client.read_to_close(&closed);
    EXPECT_EQ(status_line(response).substr(9, 3), c.status) << c.name << ": " << response;
    EXPECT_NE(response.find("Connection: close"), std::string::npos) << c.name;
    EXPECT_NE(response.find("\"detail\""), std::string::npos) << c.name;
    EXPECT_TRUE(closed) << c.name;
    if (std::string(c.status) == "401" && c.head.find("Origin:") != std::string::npos) {
      // The application's own page reads the refusal, not a network failure.
      EXPECT_NE(response.find("Access-Control-Allow-Origin: keelory://localhost"),
                std::string::npos)
          << response;
    }
  }

  // An upload that passes its head is asked for its body, which then reaches
  // its handler (here refusing a form without its tag).
  RawClient client(server_->port());
  const std::string body =
      "--XY\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\nImpeller changed\r\n--XY--\r\n";
  client.send(upload + host() + bearer + form + "Expect: 100-continue\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  const auto go_ahead = client.read_responses(1);
  ASSERT_EQ(go_ahead.size(), 1u);
  EXPECT_EQ(status_line(go_ahead[0]), "HTTP/1.1 100 Continue");
  client.send(body);
  const auto answer = client.read_responses(1);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(status_line(answer[0]).substr(9, 3), "422") << answer[0];
}

TEST(HttpConnections, OneAddressCannotTakeEveryConnection) {
  ApiServerProcess server(
      {{"KEELORY_MAX_CONNECTIONS", "8"}, {"KEELORY_MAX_CONNECTIONS_PER_ADDRESS", "4"}});
  const std::string health =
      "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n";
  const auto answered = [&](RawClient& client) {
    client.send(health);
    const auto responses = client.read_responses(1);
    return responses.size() == 1 && status_line(responses[0]) == "HTTP/1.1 200 OK";
  };

  // One address gets its share and no more: idle connections beyond it are
  // closed at once.
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 4; ++i)
    held.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.2"));
  EXPECT_TRUE(answered(*held.front()));
  RawClient beyond(server.port(), "127.0.0.2");
  EXPECT_FALSE(answered(beyond));

  // A second address fills the server with a slow head on every connection.
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawClient>(server.port(), "127.0.0.3"));
    held.back()->send("GET /health HTTP/1.1\r\nX-Slow: ");
  }
  // Every other client is still answered: idle and slow connections make room.
  int served = 0;
  for (int i = 0; i < 10; ++i) {
    const std::string source = "127.0.0." + std::to_string(10 + i);
    RawClient client(server.port(), source.c_str());
    served += answered(client) ? 1 : 0;
  }
  EXPECT_EQ(served, 10);
}

}  // namespace
