/*
 * Applies the checks every route shares: the Host header against loopback names built once from
 * the port, an Origin against an exact allow list, and the bearer token through the injected
 * authenticator. decorate and preflight write CORS headers into an Outgoing, and authenticate
 * throws 401 itself when there is no token, before the authenticator is called.
 */
#include "http/gate.h"

#include <algorithm>

#include "core/http_error.h"
#include "core/text.h"

namespace keelory::server {
namespace {

constexpr const char* kAllowedRequestHeaders =
    "Authorization, Content-Type, X-Amz-Target, X-Amz-User-Agent, "
    "Cache-Control, "
    "Amz-Sdk-Invocation-Id, Amz-Sdk-Request, X-Keelory-Sync-Id, "
    "Idempotency-Key";
constexpr const char* kAllowedMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";

}  // namespace

Gate::Gate(Rules rules, Authenticator authenticator)
    : rules_(std::move(rules)), authenticator_(std::move(authenticator)) {
  // Each name gets ":port", so with port 8080 only Host values such as "localhost:8080" pass, in
  // any case; a Host without the port is refused.
  const std::string suffix = ":" + std::to_string(rules_.port);
  for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) own_hosts_.push_back(name + suffix);
}

bool Gate::host_allowed(const RequestHead& head) const {
  if (!rules_.loopback_host_only) return true;
  const auto* host = head.header("host");
  // With the loopback rule on, a request with no Host header is refused.
  if (host == nullptr) return false;
  return std::any_of(own_hosts_.begin(), own_hosts_.end(),
                     [&](const std::string& own) { return equals_ignore_case(*host, own); });
}

bool Gate::origin_allowed(const std::string& origin) const {
  return std::find(rules_.allowed_origins.begin(), rules_.allowed_origins.end(), origin) !=
         rules_.allowed_origins.end();
}

void Gate::decorate(Outgoing& out, const std::string* origin) const {
  if (origin != nullptr && !origin->empty() && origin_allowed(*origin)) {
    out.headers.emplace_back("Access-Control-Allow-Origin", *origin);
    out.headers.emplace_back("Access-Control-Expose-Headers", "Content-Disposition");
  }
  // Added to every answer, whether or not the origin was allowed.
  out.headers.emplace_back("Vary", "Origin");
  out.headers.emplace_back("Cache-Control", "no-store");
}

void Gate::preflight(const RequestHead& head, Outgoing& out) const {
  const auto* origin = head.header("origin");
  if (origin == nullptr || !origin_allowed(*origin)) {
    out.error(403, "Origin not allowed");
    return;
  }
  out.status = 204;
  out.body.clear();
  out.headers.emplace_back("Access-Control-Allow-Methods", kAllowedMethods);
  out.headers.emplace_back("Access-Control-Allow-Headers", kAllowedRequestHeaders);
  out.headers.emplace_back("Access-Control-Max-Age", "600");
}

std::string_view Gate::bearer_token(const RequestHead& head) {
  const auto* authorization = head.header("authorization");
  // More than seven characters are needed so that the token after "Bearer " is never empty; the
  // scheme matches in any case, so "bearer abc" yields "abc".
  if (authorization == nullptr || authorization->size() <= 7 ||
      !equals_ignore_case(std::string_view(*authorization).substr(0, 7), "bearer ")) {
    return {};
  }
  return std::string_view(*authorization).substr(7);
}

std::string Gate::authenticate(const RequestHead& head) const {
  const auto token = bearer_token(head);
  if (token.empty()) throw HttpError(401, "Not authenticated");
  return authenticator_(token);
}

}  // namespace keelory::server
