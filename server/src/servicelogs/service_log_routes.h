#pragma once

#include "http/record_describer.h"
#include "http/router.h"
#include "servicelogs/service_log_store.h"

namespace keelory::server {

// GET and POST /service-logs; GET, PUT and DELETE /service-logs/{id}. The
// logs answered go through `describe`.
void add_service_log_routes(Router& router, ServiceLogStore& store,
                            RecordDescriber describe = {});

}  // namespace keelory::server
