/*
 * Sends one HTTP request with libcurl and returns its status and body, or throws NoAnswer.
 * send_request configures an easy handle with the request's timeouts, headers and either a
 * multipart form or a raw POST body. It then streams the answer into a Sink through the collect
 * callback, which enforces the byte limit and passes each chunk to on_bytes. The handle, header
 * list and form are held by unique_ptrs with custom deleters, so they are released on every return
 * and every throw.
 */
#include "auth/outbound_http.h"

#include <curl/curl.h>

#include <memory>

namespace keelory::server {
namespace {

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeadersFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeFree {
  void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// Per-request state for collect: the answer so far, the byte cap, and a flag that tells a stop at
// the limit apart from a transport failure.
struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
  const std::function<void(std::size_t)>* on_bytes = nullptr;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<Sink*>(target);
  const std::size_t bytes = size * count;
  // Returning a count other than `bytes` makes libcurl stop the transfer with an error. With the
  // default 1 MiB cap, 1,040,000 bytes already held plus a 16,384-byte chunk makes 1,056,384,
  // which is over 1,048,576, so that chunk is refused.
  if (sink->body.size() + bytes > sink->limit) {
    sink->too_large = true;
    return 0;
  }
  sink->body.append(data, bytes);
  // on_bytes points at the request's std::function, which is called only when it has been set.
  if (*sink->on_bytes) (*sink->on_bytes)(bytes);
  return bytes;
}

}  // namespace

OutboundAnswer send_request(const OutboundRequest& request) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) {
    throw NoAnswer(NoAnswer::Reason::unreachable, "could not prepare a request to " + request.url);
  }
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  // Only the URL's own scheme is allowed, so an https request can never fall back to plain http.
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR,
                   request.url.rfind("https://", 0) == 0 ? "https" : "http");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when several threads
  // send requests.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.connect_seconds);
  if (request.total_seconds > 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.total_seconds);
  // Aborts when fewer than 1 byte per second arrives for 30 seconds, even when there is no total
  // limit.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 30L);
  curl_slist* list = nullptr;
  for (const auto& header : request.headers) list = curl_slist_append(list, header.c_str());
  // The header list must live until curl_easy_perform returns, so it is freed only when this
  // function exits.
  const std::unique_ptr<curl_slist, HeadersFree> headers(list);
  if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  std::unique_ptr<curl_mime, MimeFree> mime;
  if (!request.form.empty()) {
    mime.reset(curl_mime_init(handle));
    for (const auto& field : request.form) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, field.name.c_str());
      if (!field.filename.empty()) curl_mime_filename(part, field.filename.c_str());
      if (!field.content_type.empty()) curl_mime_type(part, field.content_type.c_str());
      curl_mime_data(part, field.data.data(), field.data.size());
    }
    curl_easy_setopt(handle, CURLOPT_MIMEPOST, mime.get());
  } else if (request.method == "POST") {
    // POSTFIELDS does not copy the body, so request.body must outlive the transfer; it does,
    // because the request is held by reference for the whole call. With neither a form nor POST,
    // the handle stays a GET.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  }
  Sink sink;
  sink.limit = request.max_bytes;
  sink.on_bytes = &request.on_bytes;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(handle);
  // This is checked before the curl code, because a stop at the limit also surfaces as a curl
  // error and would otherwise read as unreachable.
  if (sink.too_large) {
    throw NoAnswer(NoAnswer::Reason::too_large, request.url + " sent more data than expected");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw NoAnswer(NoAnswer::Reason::timed_out, request.url + " did not answer in time");
  }
  if (code != CURLE_OK) {
    const std::string detail = curl_easy_strerror(code);
    throw NoAnswer(NoAnswer::Reason::unreachable,
                   request.url + " cannot be reached (" + detail + ")", detail);
  }
  OutboundAnswer answer;
  // Any status, including 4xx and 5xx, is returned as an answer.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace keelory::server
