#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace keelory::server::sync {

// A failure to talk to the cloud, in words for the user. `status` is the
// cloud's HTTP status, or 0 when no answer came.
class CloudError : public std::runtime_error {
 public:
  CloudError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }
  bool refused_sign_in() const { return status_ == 401 || status_ == 403; }

 private:
  int status_;
};

// Calls the one configured cloud keelory-api as the signed-in user (their own
// bearer token). Never follows redirects, never talks to any other address.
class CloudClient {
 public:
  CloudClient(std::string base_url, std::string bearer_token)
      : base_url_(std::move(base_url)), token_(std::move(bearer_token)) {}

  // GET /health within 5 s.
  static bool healthy(const std::string& base_url);

  nlohmann::json get_json(const std::string& path) const;
  nlohmann::json post_json(const std::string& path, const nlohmann::json& body) const;
  // A file's bytes, refused beyond `max_bytes`; `on_bytes` hears every piece.
  std::string download(const std::string& path, std::size_t max_bytes,
                       const std::function<void(std::size_t)>& on_bytes = {}) const;
  // A multipart POST of one JSON field `change` and one file `file`.
  nlohmann::json upload(const std::string& path, const nlohmann::json& change,
                        const std::string& filename, const std::string& content_type,
                        const std::string& bytes) const;

  const std::string& base_url() const { return base_url_; }

 private:
  std::string base_url_;
  std::string token_;
};

}  // namespace keelory::server::sync
