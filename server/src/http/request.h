#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace keelory::server {

// One part of a multipart/form-data body.
struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

// What a handler sees of a request: plain values, no HTTP library types.
// `user_sub` is the verified token's `sub` for routes that need a user (the
// router never calls such a handler without one) and empty for public routes.
// Every identifier a handler takes from here reaches SQL only as a bound
// parameter.
struct Request {
  std::string method;
  std::string path;
  std::map<std::string, std::string> path_params;  // "{id}" segments of the pattern
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::vector<FormPart> form;  // multipart bodies only
  std::string user_sub;
  // The connection's remote address as the socket reports it ("127.0.0.1",
  // "::1"); never taken from a header.
  std::string peer_address;

  const std::string& param(const std::string& name) const;
  // The `{name}` segment as a positive integer id; a 404 when it is not one
  // (so that "/documents/abc" reads like any missing record).
  std::int64_t id_param(const std::string& name) const;
  std::optional<std::string> header(const std::string& lower_case_name) const;
  // The body parsed as JSON within the bounds of parse_json_body (400 when
  // it does not parse or nests too deeply, 413 when too long), 422 when it
  // is not an object and `require_object` is set.
  nlohmann::json json_body(bool require_object = true) const;
  const FormPart* form_part(const std::string& name) const;
  // Whether the connection comes from this machine's loopback interface
  // (127.0.0.0/8, ::1, or either mapped into IPv6).
  bool from_loopback() const;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::map<std::string, std::string> headers;

  static Response json(const nlohmann::json& value, int status = 200);
  // A stored file sent back: its bytes, its media type, shown inline under
  // its original name.
  static Response file(std::string bytes, std::string media_type, const std::string& filename);
  static Response no_content();
};

using Handler = std::function<Response(const Request&)>;

enum class Access {
  public_route,  // no token needed (health, the sign-in service)
  user,          // a valid bearer token; the handler gets its `sub`
};

// The body a route takes. Only `upload` routes (files, as multipart forms)
// take bodies up to the upload limit; every other route takes a JSON body of
// at most 1 MB. A longer body is refused from its announced length, before
// any of it is read.
enum class Body { json, upload };

// Where a route's handler runs. Handlers run on worker threads, so that one
// that waits (on a store, a lock, a file, the network) keeps the event loop
// free. A handler that answers from memory at once and can never wait may run
// on the event loop itself, which saves two hand-offs between threads; only a
// public route without a body may.
enum class Runs { on_worker, on_event_loop };

}  // namespace keelory::server
