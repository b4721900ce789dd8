/*
 * Registers the sync endpoints for both roles. A desktop's routes decide whether its user can
 * reach the cloud and then hand a cloud token to the SyncRunner or OfflinePull. The cloud's routes
 * serve the change feed and take pushes through CloudFeed. On a desktop, not_ready runs before
 * cloud_token_for in each route that seeks a token, so a token is only sought once a cloud URL is
 * set and the user either holds the cloud's own token or has a kept cloud sign-in in CloudTokens.
 * The helpers turn query text, push results and refusals into the JSON the routes answer with.
 */
#include "sync/sync_routes.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "auth/jwt.h"
#include "core/failure.h"
#include "core/http_error.h"
#include "sync/cloud_client.h"

namespace keelory::server::sync {
namespace {

// The caller's own token, passed on to the cloud as it came (the auth gate
// has already checked it).
std::string bearer_token(const Request& request) {
  // Everything after the first seven characters is the token, so "Bearer abc" gives "abc"; an
  // absent header, or one of seven characters or fewer, leaves no token and answers 401.
  const auto header = request.header("authorization");
  if (!header || header->size() <= 7) throw HttpError(401, "Not authenticated");
  return header->substr(7);
}

// A token that does not parse, or has no text "iss" claim, gives "". holds_cloud_token never
// matches that, because it first requires a non-empty trusted issuer.
std::string issuer_of(const std::string& token) {
  const auto parsed = parse_jwt(token);
  if (!parsed || !parsed->claims.contains("iss") || !parsed->claims["iss"].is_string()) return "";
  return parsed->claims["iss"].get<std::string>();
}

std::string without_trailing_slash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

const char* const kNoCloud =
    "No cloud service is set up on this computer, so your data is kept here only.";
const char* const kLocalAccount =
    "You are signed in with an account of this computer only. Sign in with your cloud account "
    "to sync with the cloud service.";

bool holds_cloud_token(const Request& request, const std::string& trusted_issuer) {
  return !trusted_issuer.empty() && issuer_of(bearer_token(request)) == trusted_issuer;
}

// Why this user cannot sync now, or nothing when they can try: with the
// cloud's own token, or (signed in here while the cloud was away) with one
// renewed from the cloud sign-in this computer keeps for the same user.
std::optional<nlohmann::json> not_ready(const Request& request, const SyncRunner& runner,
                                        const std::string& trusted_issuer, CloudTokens& tokens) {
  // Checked first: with no cloud URL nothing else matters, and cloud_token_for relies on this
  // order to know a URL is set.
  if (runner.cloud_api_url().empty()) {
    return nlohmann::json{{"status", "not_configured"}, {"message", kNoCloud}};
  }
  if (holds_cloud_token(request, trusted_issuer)) return std::nullopt;
  // These are the users with a kept cloud sign-in at the present time. With no trusted issuer,
  // every caller on a configured desktop is answered as a local account.
  const auto users = tokens.users(std::time(nullptr));
  if (trusted_issuer.empty() ||
      std::find(users.begin(), users.end(), request.user_sub) == users.end()) {
    return nlohmann::json{{"status", "local_account"}, {"message", kLocalAccount}};
  }
  return std::nullopt;
}

// Whether the cloud takes `token` (any other failure is left to the run to
// report).
bool cloud_accepts(const SyncRunner& runner, const std::string& token) {
  // Any answer from the health path under this token counts as accepted.
  try {
    CloudClient(runner.cloud_api_url(), token).get_json("/settings/sync-health");
    return true;
  } catch (const CloudError& error) {
    // Only a refused sign-in means the token is dead; other cloud errors return true so that the
    // run meets and reports them. Exceptions other than CloudError propagate.
    return !error.refused_sign_in();
  }
}

// The token the cloud is asked with: the request's own when the cloud issued
// it, else the user's kept cloud sign-in, renewed. Call after not_ready.
std::string cloud_token_for(const Request& request, const SyncRunner& runner,
                            const std::string& trusted_issuer, CloudTokens& tokens) {
  // A cloud-issued token is passed on as it came, without a health check.
  if (holds_cloud_token(request, trusted_issuer)) return bearer_token(request);
  // The health check comes first, so an unreachable cloud answers 502 before any kept sign-in is
  // used or forgotten.
  if (!CloudClient::healthy(runner.cloud_api_url())) {
    throw HttpError(502, "The cloud service at " + runner.cloud_api_url() +
                             " cannot be reached. Your changes stay on this computer and the next "
                             "sync will send them.");
  }
  auto token = tokens.token_for(request.user_sub, std::time(nullptr));
  // A token the cloud refuses is forgotten and token_for is asked once more, and that second token
  // is returned without another check. A missing token after either call ends in 502.
  if (token && !cloud_accepts(runner, *token)) {
    // Kept from an earlier session the cloud has ended since: renewed instead.
    tokens.forget(request.user_sub, *token);
    token = tokens.token_for(request.user_sub, std::time(nullptr));
  }
  if (token) return *token;
  throw HttpError(502,
                  "The cloud service did not renew your sign-in. Sign in again while the cloud "
                  "service answers.");
}

// Reads a query parameter as a whole number from 0 to max, or gives fallback when the parameter is
// absent.
std::int64_t query_number(const Request& request, const std::string& name, std::int64_t fallback,
                          std::int64_t max) {
  const auto found = request.query.find(name);
  if (found == request.query.end()) return fallback;
  std::int64_t value = 0;
  const auto& text = found->second;
  // from_chars must consume all the text. "12x" stops early and is refused, "-1" parses but fails
  // value < 0, and a value past the int64 range sets an error. Each of these answers 400 naming
  // the allowed range.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > max) {
    throw bad_request(name + " must be a whole number from 0 to " + std::to_string(max));
  }
  return value;
}

nlohmann::json push_result_json(const CloudFeed::PushResult& result) {
  nlohmann::json json = {{"outcome", result.outcome}, {"revision", result.revision}};
  // current is present only on a conflict, so other outcomes carry just outcome and revision.
  if (result.current) json["current"] = to_json(*result.current);
  return json;
}

nlohmann::json cloud_service_status() {
  // Starts from the fields of an empty run, so a UI reading run status finds the same shape, then
  // states that this is the cloud.
  auto status = empty_run_status("keelory-cloud", "");
  status["status"] = "cloud_service";
  status["message"] =
      "This is the cloud service. Each desktop syncs its own data with it when it is online.";
  return status;
}

}  // namespace

void add_local_sync_routes(Router& router, SyncRunner& runner, OfflinePull& pull,
                           const std::string& trusted_issuer, CloudTokens& tokens) {
  // trusted_issuer is captured by copy, while runner, pull and tokens are captured by reference in
  // these routes, so those objects must outlive the router.
  router.add("GET", "/settings/sync-health", Access::user,
             [&runner, &tokens, trusted_issuer](const Request& request) {
               if (auto reason = not_ready(request, runner, trusted_issuer, tokens))
                 return Response::json(*reason);
               // A ready result only says a token can be tried. Reachability is tested here, but
               // the token itself is never tried against the cloud.
               if (!CloudClient::healthy(runner.cloud_api_url())) {
                 return Response::json(
                     {{"status", "cloud_unreachable"},
                      {"message", "The cloud service at " + runner.cloud_api_url() +
                                      " cannot be reached right now. Your changes are kept on this "
                                      "computer and sync when it is back."}});
               }
               return Response::json({{"status", "cloud_ready"},
                                      {"message", "Connected to the cloud service at " +
                                                      runner.cloud_api_url() + "."}});
             });
  router.add("GET", "/settings/sync-run", Access::user, [&runner](const Request& request) {
    return Response::json(runner.last_run(request.user_sub));
  });
  router.add("POST", "/settings/sync-run", Access::user,
             [&runner, &tokens, trusted_issuer](const Request& request) {
               // The reason's message becomes a 400, rather than the JSON status that sync-health
               // answers with.
               if (auto reason = not_ready(request, runner, trusted_issuer, tokens)) {
                 throw bad_request((*reason)["message"].get<std::string>());
               }
               // cloud_token_for throws 502 when the cloud is unreachable or no renewed sign-in
               // comes back, so the run starts only with a token.
               return Response::json(runner.run(
                   request.user_sub, cloud_token_for(request, runner, trusted_issuer, tokens)));
             });

  router.add("POST", "/sync/offline-pull", Access::user,
             [&runner, &pull, &tokens, trusted_issuer](const Request& request) {
               const auto body = request.json_body();
               // The body is checked before readiness: a missing or non-text URL answers 400, and
               // so does a URL other than the configured one.
               const auto url = body.find("cloud_api_url");
               if (url == body.end() || !url->is_string()) {
                 throw bad_request("cloud_api_url must name the cloud service to download from");
               }
               // Only the body's URL loses its trailing slashes; the configured URL is compared as
               // it is stored.
               if (runner.cloud_api_url().empty()) throw bad_request(kNoCloud);
               // Only the configured cloud is ever contacted, whatever the body names.
               if (without_trailing_slash(url->get<std::string>()) != runner.cloud_api_url()) {
                 throw bad_request(
                     "cloud_api_url is not the cloud service this computer is set up to use");
               }
               if (auto reason = not_ready(request, runner, trusted_issuer, tokens)) {
                 throw bad_request((*reason)["message"].get<std::string>());
               }
               return Response::json(pull.pull(
                   request.user_sub, cloud_token_for(request, runner, trusted_issuer, tokens)));
             });
  router.add("GET", "/sync/offline-pull", Access::user, [&pull](const Request& request) {
    return Response::json(pull.progress(request.user_sub));
  });
}

void add_cloud_sync_routes(Router& router, CloudFeed& cloud, std::size_t max_upload_bytes) {
  // Same message as cloud_service_status, but without its run fields.
  router.add("GET", "/settings/sync-health", Access::user, [](const Request&) {
    return Response::json(
        {{"status", "cloud_service"},
         {"message",
          "This is the cloud service. Each desktop syncs its own data with it when it is "
          "online."}});
  });
  router.add("GET", "/settings/sync-run", Access::user,
             [](const Request&) { return Response::json(cloud_service_status()); });
  router.add("POST", "/settings/sync-run", Access::user,
             [](const Request&) { return Response::json(cloud_service_status()); });

  router.add("GET", "/sync/changes", Access::user, [&cloud](const Request& request) {
    // By default the feed starts from revision 0 in pages of 200. limit is capped at 500, and 0 is
    // refused separately because query_number allows it.
    const auto since = query_number(request, "since", 0, INT64_MAX);
    const auto limit = query_number(request, "limit", 200, 500);
    if (limit == 0) throw bad_request("limit must be at least 1");
    const auto feed =
        cloud.changes_since(request.user_sub, since, static_cast<std::size_t>(limit));
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& change : feed.changes) changes.push_back(to_json(change));
    // next and more come straight from the feed, so a client asks again from next for as long as
    // more is true.
    return Response::json({{"changes", changes}, {"next", feed.next}, {"more", feed.more}});
  });
  router.add("POST", "/sync/push", Access::user, [&cloud](const Request& request) {
    const auto body = request.json_body();
    const auto changes = body.find("changes");
    if (changes == body.end() || !changes->is_array()) {
      throw unprocessable("changes must be a list of records");
    }
    // Past 500 changes the whole push is refused before any change is applied.
    if (changes->size() > 500) throw unprocessable("at most 500 changes per push");
    nlohmann::json results = nlohmann::json::array();
    for (const auto& item : *changes) {
      // One record that cannot be taken does not stop the others.
      try {
        // An HttpError or Failure becomes a "refused" result for that item alone, at the same
        // index in results as its change. Any other exception ends the whole request after the
        // earlier items were already applied.
        results.push_back(
            push_result_json(cloud.apply_push(request.user_sub, change_from_json(item))));
      } catch (const HttpError& error) {
        results.push_back({{"outcome", "refused"}, {"detail", error.detail()}});
      } catch (const Failure& error) {
        results.push_back({{"outcome", "refused"}, {"detail", error.detail()}});
      }
    }
    return Response::json({{"results", results}});
  });
  router.add("POST", "/sync/documents", Access::user,
             [&cloud, max_upload_bytes](const Request& request) {
               const FormPart* file = request.form_part("file");
               if (file == nullptr) throw unprocessable("the document's file is missing");
               // The size is checked before the change part is read.
               if (file->content.size() > max_upload_bytes) {
                 throw HttpError(413, "The document is larger than this service accepts");
               }
               const FormPart* change_part = request.form_part("change");
               if (change_part == nullptr) throw unprocessable("the document's change is missing");
               // Parsing without exceptions yields a discarded value for malformed JSON, which is
               // left to change_from_json.
               const auto change_json = nlohmann::json::parse(change_part->content, nullptr, false);
               const auto change = change_from_json(change_json);
               // Only a live document is taken here; other kinds and deletions are refused with
               // 422.
               if (change.kind != "documents" || change.deleted) {
                 throw unprocessable("only a document's file is sent here");
               }
               // A file this service cannot keep is refused for itself alone.
               try {
                 return Response::json(
                     push_result_json(cloud.apply_push(request.user_sub, change, &file->content)));
               } catch (const Failure& error) {
                 // Only invalid-kind failures become a "refused" answer; every other failure is
                 // rethrown.
                 if (error.kind() != FailureKind::invalid) throw;
                 return Response::json({{"outcome", "refused"}, {"detail", error.detail()}});
               }
             },
             Body::upload);
}

}  // namespace keelory::server::sync
