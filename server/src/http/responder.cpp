/*
 * Turns one fully read request into the `Outgoing` answer for it. `check_token` may run first,
 * while a body still waits, and stores either the user's sub or a refusal in the connection
 * instead of throwing. `answer` then calls `route`, which checks the host, hands OPTIONS to the
 * gate's preflight, maps a missing handler to 404 or 405, moves the query, body, headers and path
 * parameters out of the connection into a `Request` and calls the handler. Any exception out of
 * `route` becomes the `{"detail": ...}` error shape, and the gate decorates every answer. Because
 * `route` moves the request's parts out, `answer` can run only once per request.
 */
#include "http/responder.h"

#include <string>

#include "core/http_error.h"
#include "core/server_log.h"
#include "http/failure_status.h"
#include "http/multipart.h"

namespace keelory::server {

// A failed check is stored, not thrown: an `HttpError` keeps its status and detail, and any other
// exception is logged and becomes a 500.
void Responder::check_token(Connection& connection) const {
  try {
    connection.user_sub = gate_.authenticate(connection.reader->head());
    connection.authenticated = true;
  } catch (const HttpError& failure) {
    connection.refusal = failure.status();
    connection.refusal_detail = failure.detail();
  } catch (const std::exception& failure) {
    log_line("internal error checking a token for " + connection.path + ": " +
             loggable_reason(failure));
    connection.refusal = 500;
    connection.refusal_detail = "Internal server error";
  }
}

void Responder::route(Connection& connection, Outgoing& out) const {
  auto& head = connection.reader->head();
  if (!gate_.host_allowed(head)) {
    out.error(403, kForeignHost);
    return;
  }
  if (head.method == "OPTIONS") {
    gate_.preflight(head, out);
    return;
  }
  auto& match = connection.match;
  if (match.handler == nullptr) {
    out.error(match.path_known ? 405 : 404, match.path_known ? "Method not allowed" : "Not found");
    return;
  }
  Request request;
  // Handlers are given HEAD as GET, so a route added for GET also serves HEAD.
  request.method = head.method == "HEAD" ? "GET" : head.method;
  request.path = connection.path;
  request.peer_address = connection.peer;
  request.query = std::move(connection.query);
  if (match.access == Access::user) {
    // Reuses a sub already set by `check_token`; otherwise authenticates here, and an `HttpError`
    // from it reaches `answer` as the error to send.
    if (connection.authenticated) {
      request.user_sub = std::move(connection.user_sub);
    } else {
      request.user_sub = gate_.authenticate(head);
    }
  }
  auto& body = connection.reader->body();
  // Multipart bodies are split into form parts and are not held to the JSON size limit, which
  // applies only to the other branch.
  if (connection.boundary) {
    auto parts = parse_multipart(body, *connection.boundary);
    if (!parts) throw HttpError(400, "Malformed multipart body");
    request.form = std::move(*parts);
    body.clear();
  } else {
    if (body.size() > max_json_bytes_) {
      throw HttpError(413, "The request body is too large");
    }
    request.body = std::move(body);
  }
  request.headers = std::move(head.headers);
  request.path_params = std::move(match.path_params);
  Response response = (*match.handler)(request);
  out.status = response.status;
  for (auto& [name, value] : response.headers) out.headers.emplace_back(name, std::move(value));
  out.content_type = std::move(response.content_type);
  // A 204 carries no body, matching `serialise_head`, which writes no length or media type for
  // 204.
  out.body = response.status == 204 ? std::string() : std::move(response.body);
}

Outgoing Responder::answer(Connection& connection) const {
  const auto* origin_header = connection.reader->head().header("origin");
  // Copied before `route` runs, because `route` moves the head's headers into the request and the
  // header would be gone afterwards.
  const std::string origin = origin_header == nullptr ? std::string() : *origin_header;
  Outgoing out;
  try {
    route(connection, out);
  } catch (const HttpError& failure) {
    // Cleared first so that a status, headers or body already set by `route` before the throw do
    // not leak into the error answer.
    out = {};
    out.error(failure.status(), failure.detail());
  } catch (const Failure& failure) {
    out = {};
    out.error(failure_status(failure.kind()), failure.detail());
  } catch (const std::exception& failure) {
    log_line("internal error in " + connection.method() + " " + connection.path + ": " +
             loggable_reason(failure));
    out = {};
    out.error(500, "Internal server error");
  } catch (...) {
    out = {};
    out.error(500, "Internal server error");
  }
  gate_.decorate(out, &origin);
  connection.access_line =
      connection.method() + " " + connection.path + " " + std::to_string(out.status);
  return out;
}

}  // namespace keelory::server
