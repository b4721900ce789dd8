#pragma once

#include "http/router.h"
#include "servicelogs/service_log_store.h"

namespace keelory::server {

// GET and POST /service-logs; GET, PUT and DELETE /service-logs/{id}.
void add_service_log_routes(Router& router, ServiceLogStore& store);

}  // namespace keelory::server
