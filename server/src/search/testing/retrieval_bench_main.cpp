// Times top-10 retrieval on an existing data folder, in process (the HTTP
// round trip is what the answer benchmark measures):
//   keelory-retrieval-bench DATA_DIR USER_SUB < questions (one a line)
// Prints "count p50_ms p95_ms mean_hits".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "search/chunk_index.h"
#include "store/data_folder.h"

int main(int argc, char** argv) {
  using namespace keelory::server;
  if (argc != 3) {
    std::fprintf(stderr, "usage: keelory-retrieval-bench DATA_DIR USER_SUB < questions\n");
    return 2;
  }
  try {
    DataFolder folder(argv[1]);
    search::ChunkIndex index(folder);
    std::vector<double> millis;
    double hits = 0;
    for (std::string line; std::getline(std::cin, line);) {
      if (line.empty()) continue;
      const auto start = std::chrono::steady_clock::now();
      const auto passages = index.retrieve({argv[2], line, std::nullopt, 10});
      millis.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
      hits += static_cast<double>(passages.size());
    }
    if (millis.empty()) return 1;
    std::sort(millis.begin(), millis.end());
    auto at = [&](double q) {
      return millis[std::min(millis.size() - 1, static_cast<size_t>(q * millis.size()))];
    };
    std::printf("%zu %.2f %.2f %.1f\n", millis.size(), at(0.5), at(0.95),
                hits / static_cast<double>(millis.size()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "retrieval benchmark failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
