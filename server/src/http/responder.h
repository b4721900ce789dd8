#pragma once

#include <cstddef>

#include "http/connection.h"
#include "http/gate.h"
#include "http/response_writer.h"
#include "http/router.h"

namespace keelory::server {

// Runs a complete request through the gate and its route and words the
// answer: the handler's, or the one error shape `{"detail": ...}` for an
// unknown path or method, a refused token, a malformed body or an exception.
// Takes the request's parts out of the connection.
class Responder {
 public:
  Responder(const Router& router, const Gate& gate, std::size_t max_json_bytes)
      : router_(router), gate_(gate), max_json_bytes_(max_json_bytes) {}

  // The answer with the headers every answer carries; sets the connection's
  // access line (method, path, status) for the caller to log.
  Outgoing answer(Connection& connection) const;

  // The token of a request whose body waits, checked before the body is
  // read: sets `user_sub`, or the refusal to answer. May block.
  void check_token(Connection& connection) const;

 private:
  void route(Connection& connection, Outgoing& out) const;

  const Router& router_;
  const Gate& gate_;
  std::size_t max_json_bytes_;
};

}  // namespace keelory::server
