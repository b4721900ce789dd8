// Request framing: what one request is, read from bytes that arrive in any
// pieces, and what is refused before a second request could hide in it.
#include "http/request_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace keelory::server;

namespace {

using State = RequestReader::State;

// Where one `read_request` run stopped, and what the reader held at that point.
struct Outcome {
  State state = State::more;
  int status = 0;
  RequestHead head;
  std::string body;
  std::string rest;  // bytes after the request, not taken
};

// Feeds `bytes` in pieces of `piece` bytes, as a connection would.
Outcome read_request(const std::string& bytes, std::size_t piece, std::size_t body_limit = 1000) {
  // Small limits (target 64 bytes, head 256 bytes, 3 header fields) let short test strings go over
  // each of them.
  RequestReader reader(HeadLimits{64, 256, 3});
  Outcome outcome;
  std::string input;
  // Index of the first byte of `bytes` not yet given to the reader.
  std::size_t next = 0;
  while (true) {
    std::size_t taken = 0;
    // The reader always gets everything received and not yet taken, as the head needs; taken bytes
    // are erased from the front, and the first call sees an empty input.
    outcome.state = reader.feed(input, taken);
    input.erase(0, taken);
    // At `head_done`, the body limit is set and the loop feeds the bytes left without adding new
    // ones; a false answer is turned into a 413 refusal, as a connection would send.
    if (outcome.state == State::head_done) {
      if (!reader.set_body_limit(body_limit)) {
        outcome.state = State::refused;
        outcome.status = 413;
        return outcome;
      }
      continue;
    }
    // Stops at `done` or `refused`, or once every byte was given and the reader still wants more,
    // leaving `more` as the outcome.
    if (outcome.state != State::more || next >= bytes.size()) break;
    // `substr` clamps the piece, so a piece of SIZE_MAX hands over every byte at once.
    input += bytes.substr(next, piece);
    next += piece;
  }
  outcome.status = reader.status();
  outcome.head = reader.head();
  outcome.body = reader.body();
  // What follows the request is the input the reader did not take plus any bytes never handed to
  // it.
  outcome.rest = input + (next < bytes.size() ? bytes.substr(next) : std::string());
  return outcome;
}

// All at once, one byte at a time, and pieces of 7 that split lines at odd places.
const std::vector<std::size_t> kPieces = {SIZE_MAX, 1, 7};

TEST(RequestReader, ReadsAHeadAndLeavesWhatFollows) {
  for (const auto piece : kPieces) {
    // The test expects the blank line before the request line to be skipped and the value "  two
    // words " to be read as "two words".
    const auto read =
        read_request("\r\nGET /a?b=1 HTTP/1.1\r\nHost: x\r\nX-B:  two words \r\n\r\nNEXT", piece);
    ASSERT_EQ(read.state, State::done) << piece;
    EXPECT_EQ(read.head.method, "GET");
    EXPECT_EQ(read.head.target, "/a?b=1");
    ASSERT_NE(read.head.header("x-b"), nullptr);
    EXPECT_EQ(*read.head.header("x-b"), "two words");
    EXPECT_EQ(read.rest, "NEXT") << piece;
  }
  // An unfinished head is not a refusal: the reader keeps asking for more.
  EXPECT_EQ(read_request("GET /a HTTP/1.1\r\nHost: x\r\n", SIZE_MAX).state, State::more);
  EXPECT_EQ(read_request("GET /a", SIZE_MAX).state, State::more);
}

TEST(RequestReader, ReadsBodiesAcrossAnySplit) {
  const std::string chunked =
      "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "4;ext=1\r\nWiki\r\n5\r\npedia\r\n0\r\nTrailer: t\r\n\r\nNEXT";
  const std::string sized = "POST /a HTTP/1.1\r\nContent-Length: 9\r\n\r\nWikipediaNEXT";
  for (const auto& bytes : {chunked, sized}) {
    // Tries every piece size, from 1 byte up to the whole request.
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
      const auto read = read_request(bytes, piece);
      ASSERT_EQ(read.state, State::done) << piece << " " << bytes;
      EXPECT_EQ(read.body, "Wikipedia") << piece;
      EXPECT_EQ(read.rest, "NEXT") << piece;
    }
  }
}

// Each refusal is the same whichever way the bytes are split.
TEST(RequestReader, RefusesBadFramingHowEverItArrives) {
  const std::string post = "POST /a HTTP/1.1\r\nHost: x\r\n";
  const std::string chunked = post + "Transfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // With the helper's limits, four fields or a 300-byte head give 431 and a 101-byte target gives
  // 414. The NUL case passes its length, 27, because the literal would otherwise end at the \0.
  // "3e8" is 1000 bytes, exactly the limit, so the following 1-byte chunk takes it to 1001 and
  // gives 413. The chunk-line, 17 kB and trailer cases go past the 1 kB, 16 kB and 8 kB bounds of
  // the reader's header.
  const std::vector<Case> cases = {
      {"bare line feeds", "GET /a HTTP/1.1\nHost: x\n\n", 400},
      {"too many fields", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\n\r\n", 431},
      {"head too long, unfinished", "GET / HTTP/1.1\r\nA: " + std::string(300, 'a'), 431},
      {"target too long", "GET /" + std::string(100, 'a') + " HTTP/1.1\r\n\r\n", 414},
      {"target too long, unfinished", "GET /" + std::string(200, 'a'), 414},
      {"request line too long, target short", std::string(200, 'G') + " / HTTP/1.1\r\n\r\n", 414},
      {"HTTP/2 preface", "PRI * HTTP/2.0\r\n\r\n", 505},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", 400},
      {"control character in value", std::string("GET / HTTP/1.1\r\nA: x\0y\r\n\r\n", 27), 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", 400},
      {"folded header", "GET / HTTP/1.1\r\nA: 1\r\n  continued\r\n\r\n", 400},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"two equal lengths", post + "Content-Length: 1\r\nContent-Length: 1\r\n\r\nab", 400},
      {"two lengths", post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
      {"length and chunked", post + "Content-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunked and length", post + "Transfer-Encoding: chunked\r\nContent-Length: 1\r\n\r\n", 400},
      {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"another coding", post + "Transfer-Encoding: gzip\r\n\r\n", 501},
      {"chunked, then another coding", post + "Transfer-Encoding: chunked, gzip\r\n\r\n", 501},
      {"chunked in HTTP/1.0",
       "POST /a HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       400},
      {"length not a number", post + "Content-Length: 12abc\r\n\r\n", 400},
      {"announced body over the limit", post + "Content-Length: 1001\r\n\r\n", 413},
      {"chunks over the limit", chunked + "3e8\r\n" + std::string(1000, 'a') + "\r\n1\r\nb\r\n",
       413},
      {"chunk size not hex", chunked + "zz\r\n", 400},
      {"chunk size overflows", chunked + "fffffffffffffffff\r\n", 400},
      {"chunk longer than its size", chunked + "3\r\nabcXYZ\r\n", 400},
      {"chunk line over 1 kB", chunked + "1;x=" + std::string(1100, 'a') + "\r\nb\r\n0\r\n\r\n",
       400},
      {"chunk line over 1 kB, never ended", chunked + "1;x=" + std::string(20000, 'a'), 400},
      {"quoted extension running past its line",
       chunked + "4;e=\"q\r\nWiki\r\n\"\r\n4\r\nWiki\r\n0\r\n\r\n", 400},
      {"chunk size line of 17 kB", chunked + std::string(17000, '0') + "1\r\nb\r\n0\r\n\r\n", 400},
      {"trailers over 8 kB", chunked + "1\r\nb\r\n0\r\nT: " + std::string(9000, 'a') + "\r\n\r\n",
       400},
  };
  // Each case is checked under all three ways of splitting its bytes.
  for (const auto& c : cases) {
    for (const auto piece : kPieces) {
      const auto read = read_request(c.bytes, piece);
      EXPECT_EQ(read.state, State::refused) << c.name << " in pieces of " << piece;
      EXPECT_EQ(read.status, c.status) << c.name << " in pieces of " << piece;
    }
  }
}

}  // namespace
