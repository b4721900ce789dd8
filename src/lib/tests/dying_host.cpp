// A host that starts its server and then dies without stopping it, for the
// Windows supervisor test of the job that ties the server's life to the host's.
// Environment: DYING_HOST_RESOURCES (the resource folder), DYING_HOST_REPORT
// (file that gets the server's process id), and the stand-in server's settings.
#include <windows.h>

#include <fstream>

#include "app_handle.h"
#include "platform/process.h"
#include "supervisor.h"
#include "utf8.h"

namespace {

namespace kl = keelory_ai_desktop_lib;

class DyingHost : public kl::AppHandle {
 public:
  explicit DyingHost(std::filesystem::path resources) : resources_(std::move(resources)) {}
  kl::Result<std::filesystem::path> resource_dir() const override {
    return kl::Result<std::filesystem::path>::success(resources_);
  }
  kl::ApiProcess& api_process() override { return process_; }
  void keep_ui_from_local_api() override {}

 private:
  std::filesystem::path resources_;
  kl::ApiProcess process_;
};

}  // namespace

int main() {
  const auto resources = kl::platform::environment_variable("DYING_HOST_RESOURCES");
  const auto report = kl::platform::environment_variable("DYING_HOST_REPORT");
  if (!resources || !report) return 2;
  DyingHost host(kl::utf8::path_from_text(*resources));
  kl::WaitOptions options;
  options.time_limit = std::chrono::seconds(10);
  options.pause = std::chrono::milliseconds(50);
  options.port_file_location = [] { return std::optional<std::filesystem::path>(); };
  if (const auto port = kl::platform::environment_variable("FAKE_API_PORT")) {
    options.first_fallback_port = static_cast<std::uint16_t>(std::stoi(*port));
  }
  kl::start_api_server(host, options);
  host.api_process().take([&](kl::platform::ChildProcess& child) {
    std::ofstream(kl::utf8::path_from_text(*report)) << child.id() << "\n";
  });
  // Dies the hard way: no stop, no clean-up.
  ::TerminateProcess(::GetCurrentProcess(), 9);
  return 0;
}
