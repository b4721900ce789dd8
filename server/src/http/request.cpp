/*
 * Implements the request accessors handlers use and the factories that build responses. Bodies are
 * parsed through parse_json_body's limits, ids are checked, and the peer address is classified.
 * JSON, file and 204 answers are built with their headers.
 */
#include "http/request.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "core/http_error.h"
#include "http/json_body.h"

namespace keelory::server {

const std::string& Request::param(const std::string& name) const {
  // A static empty string, so the reference returned for a missing name stays valid.
  static const std::string empty;
  const auto found = path_params.find(name);
  return found == path_params.end() ? empty : found->second;
}

std::int64_t Request::id_param(const std::string& name) const {
  const auto& text = param(name);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "", "12x", "0", "-3" and an overflowing "99999999999999999999" (from_chars reports out of
  // range) all become a 404.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0) {
    throw not_found("Not found");
  }
  return value;
}

std::optional<std::string> Request::header(const std::string& lower_case_name) const {
  const auto found = headers.find(lower_case_name);
  if (found == headers.end()) return std::nullopt;
  return found->second;
}

nlohmann::json Request::json_body(bool require_object) const {
  auto value = parse_json_body(body);
  if (require_object && !value.is_object()) throw unprocessable("The body must be a JSON object");
  return value;
}

const FormPart* Request::form_part(const std::string& name) const {
  for (const auto& part : form) {
    if (part.name == name) return &part;
  }
  return nullptr;
}

bool Request::from_loopback() const {
  in_addr v4{};
  if (inet_pton(AF_INET, peer_address.c_str(), &v4) == 1) {
    return (ntohl(v4.s_addr) >> 24) == 127;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, peer_address.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

Response Response::json(const nlohmann::json& value, int status) {
  Response response;
  response.status = status;
  // Compact output, with invalid UTF-8 in strings replaced by U+FFFD instead of making dump throw.
  response.body = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return response;
}

Response Response::file(std::string bytes, std::string media_type, const std::string& filename) {
  Response response;
  response.content_type = std::move(media_type);
  response.body = std::move(bytes);
  // RFC 6266: an ASCII fallback plus the exact name, percent-encoded.
  std::string fallback;
  std::string encoded;
  static constexpr char hex[] = "0123456789ABCDEF";
  for (unsigned char c : filename) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    // Quote and backslash are replaced with '_' as well, because they would end or escape the
    // quoted filename. For example, "naïve.pdf" gives the fallback "na__ve.pdf" (ï is two bytes)
    // and the encoded form "na%C3%AFve.pdf".
    fallback += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '_';
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += hex[c >> 4];
      encoded += hex[c & 0xF];
    }
  }
  response.headers["Content-Disposition"] =
      "inline; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
  response.headers["X-Content-Type-Options"] = "nosniff";
  return response;
}

Response Response::no_content() {
  Response response;
  response.status = 204;
  // Cleared so that the 204 answer carries no content type.
  response.content_type.clear();
  return response;
}

}  // namespace keelory::server
