#pragma once

#include <string>

#include "http/router.h"
#include "sync/cloud_tokens.h"
#include "sync/offline_pull.h"
#include "sync/cloud_feed.h"
#include "sync/sync_runner.h"

namespace keelory::server::sync {

// This computer's side: GET /settings/sync-health, GET and POST
// /settings/sync-run, POST and GET /sync/offline-pull. `trusted_issuer` is
// the cloud's identity issuer: its tokens are sent on to the cloud as they
// came. A user signed in here with a token of this computer syncs with the
// cloud sign-in kept for them in `tokens`, when there is one; accounts of
// this computer alone cannot sync.
void add_local_sync_routes(Router& router, SyncRunner& runner, OfflinePull& pull,
                           const std::string& trusted_issuer, CloudTokens& tokens);

// The cloud's side, which every desktop syncs with: GET /sync/changes,
// POST /sync/push, POST /sync/documents; and honest answers to the sync
// status requests of a UI that talks to the cloud directly.
void add_cloud_sync_routes(Router& router, CloudFeed& cloud, std::size_t max_upload_bytes);

}  // namespace keelory::server::sync
