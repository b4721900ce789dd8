#pragma once

#include "core/failure.h"

namespace keelory::server {

// The HTTP status a route answers for a failure of a store or an indexer.
constexpr int failure_status(FailureKind kind) {
  switch (kind) {
    case FailureKind::invalid:
      return 422;
    case FailureKind::not_found:
      return 404;
    case FailureKind::conflict:
      return 409;
    case FailureKind::storage_full:
      return 507;
    case FailureKind::unavailable:
      return 503;
  }
  return 500;
}

}  // namespace keelory::server
