/*
 * Sends one chat-completions request over HTTP with libcurl and returns the message text of the
 * first choice. complete() builds the JSON body from the settings and messages, sets up a fresh
 * easy handle with its header list, and performs one blocking POST to the URL fixed in the
 * constructor. Every failure returns nothing so the caller answers from the documents: a transport
 * error, a status outside 2xx, malformed JSON or blank content. libcurl's global setup runs once
 * per process, before the first request.
 */
#include <curl/curl.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "chat/language_model.h"
#include "core/server_log.h"
#include "core/text.h"

namespace keelory::server::chat {
namespace {

// Deleters that free the easy handle and the header list on every return path of complete().
struct CurlCleanup {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Answers larger than this are not a chat reply; stop reading.
constexpr size_t kMaxResponseBytes = 4u << 20;

// libcurl write callback: appends each chunk to the std::string passed through CURLOPT_WRITEDATA.
size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t bytes = size * count;
  // Returning fewer bytes than offered makes libcurl abort with a write error, so a body over 4
  // MiB ends as a failed request.
  if (body->size() + bytes > kMaxResponseBytes) return 0;
  body->append(data, bytes);
  return bytes;
}

// curl_global_init must run once before any thread uses libcurl.
void init_curl_once() {
  // A function-local static initialiser runs once even when callers arrive concurrently. Its
  // result is kept only to force the call.
  static const bool initialised = [] {
    return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  }();
  (void)initialised;
}

}  // namespace

OpenAiCompatibleModel::OpenAiCompatibleModel(std::string base_url, std::string api_key,
                                             std::chrono::milliseconds time_limit)
    : api_key_(std::move(api_key)), time_limit_(time_limit) {
  while (!base_url.empty() && base_url.back() == '/') base_url.pop_back();
  // Trailing slashes were stripped just above, so a base ending "/v1/" and one ending "/v1" both
  // give ".../v1/chat/completions".
  url_ = base_url + "/chat/completions";
}

std::optional<std::string> OpenAiCompatibleModel::complete(
    const std::vector<ModelMessage>& messages, const ModelSettings& settings) const {
  init_curl_once();
  nlohmann::json request = {{"model", settings.model},
                            {"temperature", settings.temperature},
                            {"max_tokens", settings.max_tokens},
                            {"messages", nlohmann::json::array()}};
  for (const auto& m : messages) {
    request["messages"].push_back({{"role", m.role}, {"content", m.content}});
  }
  // Compact dump. Invalid UTF-8 in a message is replaced instead of throwing, so a bad byte in
  // passage text cannot abort the call.
  const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  // The list starts empty; add_header keeps ownership of it in headers.
  std::unique_ptr<curl_slist, SlistCleanup> headers;
  auto add_header = [&headers](const std::string& line) {
    curl_slist* list = curl_slist_append(headers.get(), line.c_str());
    if (list != nullptr) {
      (void)headers.release();
      headers.reset(list);
    }
  };
  add_header("Content-Type: application/json");
  // With no key, the request is sent without an Authorization header.
  if (!api_key_.empty()) add_header("Authorization: Bearer " + api_key_);

  std::string response;
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url_.c_str());
  // Only http and https are accepted as the URL's scheme.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  // POSTFIELDS does not copy the data, so body must outlive curl_easy_perform; it does, as a local
  // of this call.
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  // The overall limit covers connecting and reading; connecting alone gets at most 5 seconds of
  // it.
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit_.count()));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when requests run on
  // several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Redirects are not followed, so a 3xx response fails the 2xx check below.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);

  const CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Transport errors are logged with libcurl's message and HTTP failures with their status; the
  // key never enters the line.
  if (rc != CURLE_OK || status < 200 || status > 299) {
    log_line("language model unavailable (" +
             (rc != CURLE_OK ? std::string(curl_easy_strerror(rc))
                             : "status " + std::to_string(status)) +
             "); answering from the documents alone");
    return std::nullopt;
  }
  // Parsing without exceptions yields a discarded value on bad JSON, which is_object() rejects.
  auto json = nlohmann::json::parse(response, nullptr, false);
  if (!json.is_object() || !json.contains("choices") || !json["choices"].is_array() ||
      json["choices"].empty()) {
    return std::nullopt;
  }
  // Only the first choice is read. A choice without "message" becomes an empty object and fails
  // the next check.
  const auto& message = json["choices"][0].value("message", nlohmann::json::object());
  if (!message.is_object() || !message.contains("content") || !message["content"].is_string()) {
    return std::nullopt;
  }
  std::string content = message["content"].get<std::string>();
  // Content that is only whitespace counts as no answer.
  if (trim(content).empty()) return std::nullopt;
  return content;
}

}  // namespace keelory::server::chat
