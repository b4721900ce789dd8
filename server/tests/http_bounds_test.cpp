// keelory-api's HTTP layer against clients that send too much, too slowly
// or not at all: a real server process, raw sockets.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "api_server_process.h"

using json = nlohmann::json;

namespace {

// A plain TCP connection to the server; closed when it goes out of scope.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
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

}  // namespace
