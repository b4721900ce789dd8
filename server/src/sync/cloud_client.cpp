#include "sync/cloud_client.h"

#include <curl/curl.h>

#include <memory>

namespace keelory::server::sync {
namespace {

constexpr std::size_t kMaxJsonBytes = 64 * 1024 * 1024;

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeadersFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  const std::function<void(std::size_t)>* on_bytes = nullptr;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  const std::size_t bytes = size * count;
  if (sink->body.size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, bytes);
  if (sink->on_bytes != nullptr && *sink->on_bytes) (*sink->on_bytes)(bytes);
  return bytes;
}

std::unique_ptr<CURL, CurlFree> new_request(const std::string& url, long connect_seconds) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) throw CloudError(0, "Could not prepare a request to the cloud service.");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR,
                   url.rfind("https://", 0) == 0 ? "https" : "http");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT, connect_seconds);
  // A transfer that stalls for 30 s is given up, however large it is.
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_LOW_SPEED_TIME, 30L);
  return curl;
}

std::string detail_of(const std::string& body) {
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_object() && json.contains("detail") && json["detail"].is_string()) {
    return json["detail"].get<std::string>();
  }
  return "";
}

// Runs the request and answers the body of a 2xx; anything else a CloudError.
std::string perform(CURL* curl, const std::string& base_url, std::size_t limit,
                    const std::function<void(std::size_t)>* on_bytes = nullptr) {
  Sink sink;
  sink.limit = limit;
  sink.on_bytes = on_bytes;
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(curl);
  if (sink.too_large) throw CloudError(0, "The cloud service sent more data than expected.");
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw CloudError(0, "The cloud service at " + base_url + " stopped answering.");
  }
  if (code != CURLE_OK) {
    throw CloudError(0, "The cloud service at " + base_url + " cannot be reached (" +
                            curl_easy_strerror(code) + ").");
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status == 401 || status == 403) {
    throw CloudError(static_cast<int>(status),
                     "The cloud service did not accept your sign-in. Sign in with your cloud "
                     "account and try again.");
  }
  if (status < 200 || status > 299) {
    const auto detail = detail_of(sink.body);
    throw CloudError(static_cast<int>(status), "The cloud service answered with an error (HTTP " +
                                                   std::to_string(status) +
                                                   (detail.empty() ? ")." : "): " + detail));
  }
  return std::move(sink.body);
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
    auto curl = new_request(base_url + "/health", 5);
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 5L);
    perform(curl.get(), base_url, 64 * 1024);
    return true;
  } catch (const CloudError&) {
    return false;
  }
}

nlohmann::json CloudClient::get_json(const std::string& path) const {
  auto curl = new_request(base_url_ + path, 10);
  const std::unique_ptr<curl_slist, HeadersFree> headers(
      curl_slist_append(nullptr, ("Authorization: Bearer " + token_).c_str()));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  return parse_answer(perform(curl.get(), base_url_, kMaxJsonBytes));
}

nlohmann::json CloudClient::post_json(const std::string& path, const nlohmann::json& body) const {
  auto curl = new_request(base_url_ + path, 10);
  curl_slist* list = curl_slist_append(nullptr, ("Authorization: Bearer " + token_).c_str());
  list = curl_slist_append(list, "Content-Type: application/json");
  const std::unique_ptr<curl_slist, HeadersFree> headers(list);
  const std::string text = body.dump();
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
  return parse_answer(perform(curl.get(), base_url_, kMaxJsonBytes));
}

std::string CloudClient::download(const std::string& path, std::size_t max_bytes,
                                  const std::function<void(std::size_t)>& on_bytes) const {
  auto curl = new_request(base_url_ + path, 10);
  const std::unique_ptr<curl_slist, HeadersFree> headers(
      curl_slist_append(nullptr, ("Authorization: Bearer " + token_).c_str()));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  return perform(curl.get(), base_url_, max_bytes, &on_bytes);
}

nlohmann::json CloudClient::upload(const std::string& path, const nlohmann::json& change,
                                   const std::string& filename, const std::string& content_type,
                                   const std::string& bytes) const {
  auto curl = new_request(base_url_ + path, 10);
  const std::unique_ptr<curl_slist, HeadersFree> headers(
      curl_slist_append(nullptr, ("Authorization: Bearer " + token_).c_str()));
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  const std::unique_ptr<curl_mime, MimeFree> mime(curl_mime_init(curl.get()));
  const std::string change_text = change.dump();
  curl_mimepart* part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "change");
  curl_mime_data(part, change_text.data(), change_text.size());
  curl_mime_type(part, "application/json");
  part = curl_mime_addpart(mime.get());
  curl_mime_name(part, "file");
  curl_mime_filename(part, filename.c_str());
  curl_mime_type(part, content_type.c_str());
  curl_mime_data(part, bytes.data(), bytes.size());
  curl_easy_setopt(curl.get(), CURLOPT_MIMEPOST, mime.get());
  return parse_answer(perform(curl.get(), base_url_, kMaxJsonBytes));
}

}  // namespace keelory::server::sync
