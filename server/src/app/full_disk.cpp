/*
 * Wraps each route in kDeleteRoutes so that it releases the disk reserve before running. If the
 * handler throws DiskFull, the wrapper forces a release and retries once. It refills the reserve
 * once it has a response.
 */
#include "app/full_disk.h"

#include <string_view>

#include "core/failure.h"

namespace keelory::server {
namespace {

struct DeleteRoute {
  std::string_view method;
  std::string_view pattern;
};

// Every route that removes something of the user's.
constexpr DeleteRoute kDeleteRoutes[] = {
    {"DELETE", "/documents/{id}"},
    {"DELETE", "/maintenance/{id}"},
    {"DELETE", "/service-logs/{id}"},
    {"DELETE", "/chat/history/{session_id}"},
    {"DELETE", "/settings/chat-history"},
};

}  // namespace

void keep_deletes_working(Router& router, SpaceReserve& reserve) {
  for (const auto& route : kDeleteRoutes) {
    router.wrap(std::string(route.method), std::string(route.pattern),
                [&reserve](Handler handler) -> Handler {
                  return [&reserve, handler = std::move(handler)](const Request& request) {
                    reserve.release();
                    const auto run = [&] {
                      try {
                        return handler(request);
                      } catch (const DiskFull&) {
                        // When the forced release returns false, the DiskFull error propagates
                        // unchanged. Exceptions from the second attempt are not caught.
                        if (!reserve.release(true)) throw;
                        return handler(request);
                      }
                    };
                    Response response = run();
                    // Skipped when the handler throws, so the reserve stays released.
                    reserve.refill();
                    return response;
                  };
                });
  }
}

}  // namespace keelory::server
