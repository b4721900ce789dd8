// keelory-extract: reads one document's text under resource limits and writes
// it as lines of JSON on standard output (see worker_protocol.h).
//
//   keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES
//
// The limits are applied before the file is opened, so everything the parser
// does, and any program it starts, runs under them.
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>

#include "docs/extract_file.h"
#include "docs/worker_protocol.h"

namespace {

using namespace keelory::server::docs;

bool parse_number(std::string_view text, unsigned long long& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

void write_all(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

void apply_limits(unsigned long long cpu_seconds, unsigned long long memory_bytes) {
  rlimit cpu{cpu_seconds, cpu_seconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
#if !defined(__SANITIZE_ADDRESS__)
  rlimit memory{memory_bytes, memory_bytes};
  setrlimit(RLIMIT_AS, &memory);
#else
  (void)memory_bytes;
#endif
  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long long cpu = 0;
  unsigned long long memory = 0;
  if (argc != 5 || !parse_number(argv[3], cpu) || !parse_number(argv[4], memory)) {
    std::fputs("usage: keelory-extract KIND FILE CPU_SECONDS MEMORY_BYTES\n", stderr);
    return 2;
  }
  auto kind = worker_protocol::kind_from_name(argv[1]);
  if (!kind) {
    write_all(worker_protocol::error_line("Unknown document kind."));
    return 2;
  }
  apply_limits(cpu, memory);
  try {
    auto error = extract_file(
        argv[2], *kind, [](ExtractedPage page) { write_all(worker_protocol::page_line(page)); });
    write_all(error ? worker_protocol::error_line(error->detail) : worker_protocol::done_line());
  } catch (const std::bad_alloc&) {
    write_all(worker_protocol::error_line(
        "The document needs more memory to read than is allowed, so its text was not read."));
  } catch (const std::exception&) {
    write_all(worker_protocol::error_line("The document could not be read."));
  }
  return 0;
}
