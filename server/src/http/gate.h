#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_reader.h"
#include "http/response_writer.h"

namespace keelory::server {

// Checks a bearer token and answers its `sub`; throws HttpError(401, detail)
// when the token is refused. The one auth gate calls it for every route with
// Access::user, before the handler runs.
using Authenticator = std::function<std::string(std::string_view bearer_token)>;

// The checks every request passes whatever its route: the Host names a local
// server answers to, the origins that get CORS headers (and the preflight
// answer), and the bearer token of routes that need a user.
class Gate {
 public:
  struct Rules {
    // Only Host values naming our own loopback address and `port` pass.
    bool loopback_host_only = true;
    std::uint16_t port = 0;
    std::vector<std::string> allowed_origins;
  };

  Gate() = default;
  Gate(Rules rules, Authenticator authenticator);

  bool host_allowed(const RequestHead& head) const;
  bool origin_allowed(const std::string& origin) const;

  // Adds the headers every answer to a request carries: CORS for an allowed
  // `origin`, and no caching.
  void decorate(Outgoing& out, const std::string* origin) const;

  // The answer to an OPTIONS request: the methods and headers a page from an
  // allowed origin may use, 403 for any other origin.
  void preflight(const RequestHead& head, Outgoing& out) const;

  // The token after "Bearer " in Authorization; empty when there is none.
  static std::string_view bearer_token(const RequestHead& head);

  // The `sub` of the request's bearer token; throws HttpError(401) when there
  // is no token or it is refused. May block: a check may fetch an issuer's
  // keys.
  std::string authenticate(const RequestHead& head) const;

 private:
  Rules rules_;
  Authenticator authenticator_;
  std::vector<std::string> own_hosts_;  // the Host values naming us, in lower case
};

// The detail of a 403 for a request addressed to another host.
inline constexpr const char* kForeignHost =
    "This server only answers requests addressed to its own loopback address";

}  // namespace keelory::server
