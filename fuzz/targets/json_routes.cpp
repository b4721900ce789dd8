// The JSON body of every route that takes one, through the real route table
// on a scratch data folder: any body gets an answer or an HttpError with
// the status it names, never a crash or another exception. The first byte
// picks the route, the rest is the body.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/server_app.h"
#include "core/http_error.h"

namespace {

using namespace keelory::server;

struct JsonRoute {
  const char* method;
  const char* path;
  const char* operation;  // X-Amz-Target of the sign-in service, else null
};

constexpr JsonRoute kRoutes[] = {
    {"PUT", "/settings/", nullptr},
    {"POST", "/chat/", nullptr},
    {"POST", "/maintenance/add", nullptr},
    {"PATCH", "/maintenance/drafts/1/accept", nullptr},
    {"PATCH", "/maintenance/drafts/1/edit", nullptr},
    {"PATCH", "/maintenance/tasks/1/complete", nullptr},
    {"PATCH", "/maintenance/tasks/1/reschedule", nullptr},
    {"POST", "/service-logs", nullptr},
    {"PUT", "/service-logs/1", nullptr},
    {"POST", "/sync/push", nullptr},
    {"POST", "/identity", "InitiateAuth"},
    {"POST", "/identity", "RespondToAuthChallenge"},
    {"POST", "/identity", "SignUp"},
    {"POST", "/identity", "GetUser"},
    {"POST", "/identity", "GlobalSignOut"},
    {"POST", "/identity", "RevokeToken"},
    {"POST", "/identity", "GetTokensFromRefreshToken"},
};

// One server assembly for the whole run, on a folder removed at exit.
struct Scratch {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("keelory-fuzz-routes-" + std::to_string(getpid()));
  std::unique_ptr<ServerApp> app;
  Router router;

  Scratch() {
    std::filesystem::remove_all(root);
    ServerConfig config;
    config.data_dir = root / "data";
    config.port = 8000;
    app = std::make_unique<ServerApp>(config);
    router = app->routes(8000);
  }
  ~Scratch() {
    app.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch scratch;
  if (size == 0) return 0;
  const JsonRoute& route = kRoutes[data[0] % std::size(kRoutes)];
  const auto match = scratch.router.match(route.method, route.path);
  if (match.handler == nullptr) return 0;  // a route this build does not have
  Request request;
  request.method = route.method;
  request.path = route.path;
  request.path_params = match.path_params;
  request.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  request.headers["content-type"] = "application/json";
  if (route.operation != nullptr) {
    request.headers["x-amz-target"] =
        std::string("AWSCognitoIdentityProviderService.") + route.operation;
  }
  request.peer_address = "127.0.0.1";
  request.user_sub = "fuzz-user";
  try {
    const Response response = (*match.handler)(request);
    if (response.status < 200 || response.status > 599) std::abort();
  } catch (const HttpError& refusal) {
    if (refusal.status() < 400 || refusal.status() > 599 || refusal.detail().empty()) std::abort();
  }
  return 0;
}
