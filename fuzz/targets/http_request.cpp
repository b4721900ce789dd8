// The request reader on any bytes a client may send, in any pieces: the
// requests it reads (or its refusal) are the same whether the bytes come at
// once or a few at a time, every refusal is one we answer, and no body passes
// its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_reader.h"

namespace {

using keelory::server::HeadLimits;
using keelory::server::RequestReader;

struct Read {
  RequestReader::State state = RequestReader::State::more;
  int status = 0;
  std::string method;
  std::string target;
  std::string body;
};

// Reads pipelined requests from `bytes` given `piece` bytes at a time.
std::vector<Read> read_all(std::string_view bytes, std::size_t piece, std::size_t body_limit) {
  std::vector<Read> reads;
  std::string input;
  std::size_t next = 0;
  while (reads.size() < 8) {
    RequestReader reader(HeadLimits{256, 2048, 16});
    Read read;
    while (true) {
      std::size_t taken = 0;
      read.state = reader.feed(input, taken);
      if (taken > input.size()) std::abort();
      input.erase(0, taken);
      if (read.state == RequestReader::State::head_done) {
        if (!reader.set_body_limit(body_limit)) {
          read.state = RequestReader::State::refused;
          break;
        }
        continue;
      }
      if (read.state != RequestReader::State::more || next >= bytes.size()) break;
      input.append(bytes.substr(next, piece));
      next += piece;
    }
    read.status = reader.status();
    read.method = reader.head().method;
    read.target = reader.head().target;
    read.body = reader.body();
    if (read.body.size() > body_limit) std::abort();
    const auto state = read.state;
    reads.push_back(std::move(read));
    if (state != RequestReader::State::done) break;
  }
  return reads;
}

bool same(const std::vector<Read>& a, const std::vector<Read>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].state != b[i].state || a[i].status != b[i].status) return false;
    if (a[i].state == RequestReader::State::done &&
        (a[i].method != b[i].method || a[i].target != b[i].target || a[i].body != b[i].body)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size and the body limit.
  const std::size_t piece = 1 + (data[0] & 0x1F);
  const std::size_t body_limit = 64u << (data[0] >> 5);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto at_once = read_all(bytes, bytes.size() + 1, body_limit);
  const auto in_pieces = read_all(bytes, piece, body_limit);
  if (!same(at_once, in_pieces)) std::abort();
  for (const auto& read : at_once) {
    switch (read.status) {
      case 0:
      case 400:
      case 413:
      case 414:
      case 431:
      case 501:
      case 505:
        break;
      default:
        std::abort();
    }
  }
  return 0;
}
