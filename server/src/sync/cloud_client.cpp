/*
 * Talks to the cloud service over HTTP for sync. Each call builds its request through request_to
 * (bearer token when one is given, 10 seconds to connect, an answer cap of 64 MiB), sends it
 * through perform, which turns a failed send or a non-2xx answer into a CloudError whose message
 * is meant for the user, and parses JSON answers through parse_answer. healthy is the only call
 * that turns a CloudError into a false answer instead of letting it through.
 */
#include "sync/cloud_client.h"

#include "auth/outbound_http.h"

namespace keelory::server::sync {
namespace {

constexpr std::size_t kMaxJsonBytes = 64 * 1024 * 1024;

std::string detail_of(const std::string& body) {
  // Parsed without exceptions: a body that is not JSON, or has no string detail, gives an empty
  // detail instead of a second failure; {"detail": "x"} gives x.
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_object() && json.contains("detail") && json["detail"].is_string()) {
    return json["detail"].get<std::string>();
  }
  return "";
}

OutboundRequest request_to(const std::string& url, const std::string& token) {
  OutboundRequest request;
  request.url = url;
  // An empty token sends no Authorization header, which the health check relies on.
  if (!token.empty()) request.headers.push_back("Authorization: Bearer " + token);
  request.connect_seconds = 10;
  request.max_bytes = kMaxJsonBytes;
  return request;
}

// Sends the request and answers the body of a 2xx; anything else a CloudError.
std::string perform(const OutboundRequest& request, const std::string& base_url) {
  OutboundAnswer answer;
  try {
    answer = send_request(request);
  } catch (const NoAnswer& failure) {
    // unreachable breaks out to the general message, which carries the failure's own detail;
    // status 0 marks that no HTTP answer came.
    switch (failure.reason()) {
      case NoAnswer::Reason::too_large:
        throw CloudError(0, "The cloud service sent more data than expected.");
      case NoAnswer::Reason::timed_out:
        throw CloudError(0, "The cloud service at " + base_url + " stopped answering.");
      case NoAnswer::Reason::unreachable:
        break;
    }
    throw CloudError(
        0, "The cloud service at " + base_url + " cannot be reached (" + failure.detail() + ").");
  }
  const long status = answer.status;
  // Refused sign-ins get their own advice and keep the status for the caller.
  if (status == 401 || status == 403) {
    throw CloudError(static_cast<int>(status),
                     "The cloud service did not accept your sign-in. Sign in with your cloud "
                     "account and try again.");
  }
  if (status < 200 || status > 299) {
    const auto detail = detail_of(answer.body);
    // HTTP 500 with detail x reads "(HTTP 500): x", and with no detail "(HTTP 500).".
    throw CloudError(static_cast<int>(status), "The cloud service answered with an error (HTTP " +
                                                   std::to_string(status) +
                                                   (detail.empty() ? ")." : "): " + detail));
  }
  return std::move(answer.body);
}

nlohmann::json parse_answer(const std::string& body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded()) {
    throw CloudError(0, "The cloud service sent an answer that could not be read.");
  }
  return json;
}

}  // namespace

bool CloudClient::healthy(const std::string& base_url) {
  try {
    auto request = request_to(base_url + "/health", "");
    request.connect_seconds = 5;
    request.total_seconds = 5;
    // Tighter limits than the other calls, so that a probe stays quick when the cloud is down.
    request.max_bytes = 64 * 1024;
    // The body is ignored: any 2xx answer counts as healthy.
    perform(request, base_url);
    return true;
  } catch (const CloudError&) {
    return false;
  }
}

nlohmann::json CloudClient::get_json(const std::string& path) const {
  return parse_answer(perform(request_to(base_url_ + path, token_), base_url_));
}

nlohmann::json CloudClient::post_json(const std::string& path, const nlohmann::json& body) const {
  auto request = request_to(base_url_ + path, token_);
  request.method = "POST";
  request.headers.push_back("Content-Type: application/json");
  request.body = body.dump();
  return parse_answer(perform(request, base_url_));
}

std::string CloudClient::download(const std::string& path, std::size_t max_bytes,
                                  const std::function<void(std::size_t)>& on_bytes) const {
  auto request = request_to(base_url_ + path, token_);
  // The caller's cap replaces the JSON one, and on_bytes is passed on unchanged.
  request.max_bytes = max_bytes;
  request.on_bytes = on_bytes;
  return perform(request, base_url_);
}

nlohmann::json CloudClient::upload(const std::string& path, const nlohmann::json& change,
                                   const std::string& filename, const std::string& content_type,
                                   const std::string& bytes) const {
  auto request = request_to(base_url_ + path, token_);
  request.method = "POST";
  // Two form parts: the change as JSON with no file name, then the file under `filename` with
  // `content_type`.
  request.form = {{"change", "", "application/json", change.dump()},
                  {"file", filename, content_type, bytes}};
  return parse_answer(perform(request, base_url_));
}

}  // namespace keelory::server::sync
