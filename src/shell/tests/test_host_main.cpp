// A test copy of the host: the product's assembly, serving the fixture page of
// host-fixture-ui and, when KEELORY_TEST_WAIT_LIMIT_SECONDS is set, waiting
// that long for the server instead of 30 seconds.
#include <cstdlib>
#include <string>

#include "run.h"

namespace keelory_ai_desktop_lib {
const EmbeddedAssets& host_fixture_assets();
}

int main() {
  namespace kl = keelory_ai_desktop_lib;
  kl::RunOptions options{.assets = kl::host_fixture_assets(), .wait = {}};
  if (const char* limit = std::getenv("KEELORY_TEST_WAIT_LIMIT_SECONDS")) {
    options.wait.time_limit = std::chrono::seconds(std::atoi(limit));
  }
  return kl::run(options);
}
