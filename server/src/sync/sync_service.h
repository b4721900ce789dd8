#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "auth/remote_key_set.h"
#include "core/config.h"
#include "documents/document_store.h"
#include "http/router.h"
#include "store/data_folder.h"
#include "sync/auto_sync.h"
#include "sync/cloud_feed.h"
#include "sync/cloud_tokens.h"
#include "sync/local_ledger.h"
#include "sync/offline_pull.h"
#include "sync/run_state.h"
#include "sync/sync_kinds.h"  // the migrations, for the server's assembly
#include "sync/sync_runner.h"

namespace keelory::server::sync {

// Everything sync at one place for the server's assembly. On this computer
// (local role): the cloud's identity is trusted, sync runs and the offline
// pull talk to the configured cloud, and the background sync runs for users
// who want it. In the cloud role: the change feed and pushes every desktop
// syncs with.
class SyncService {
 public:
  SyncService(const ServerConfig& config, DataFolder& folder, DocumentStore& documents);

  // The cloud's identity issuer to trust, when this computer has one.
  std::optional<TrustedIssuer> cloud_issuer() const;

  // Sees every verified token; remembers the user's cloud token for the
  // background sync (memory only).
  void saw_token(const std::string& user_sub, const nlohmann::json& claims, std::string_view token);

  CloudTokens& cloud_tokens() { return tokens_; }  // e.g. to renew them from kept refresh tokens
  // The routes of this role; starts the background sync where it applies.
  // `wants_auto_sync` reads the user's `auto_sync` setting.
  void add_routes(Router& router, std::function<bool(const std::string&)> wants_auto_sync);

  // Adds `sync_id`, `sync_revision` and `size_bytes` to a document's wire
  // record.
  void describe_document(const StoredDocument& document, nlohmann::json& record) const;
  // The same for a list of the user's documents (records[i] is documents[i]).
  void describe_documents(const std::string& user_sub, const std::vector<StoredDocument>& documents,
                          nlohmann::json& records) const;

  // Whether the document is a copy of one first stored on another side
  // (nothing is drafted from a copy; see LocalLedger::is_copy).
  bool is_copy(const StoredDocument& document) const;

 private:
  ServerConfig config_;
  CloudFeed feed_;
  LocalLedger ledger_;
  RunState state_;
  UserLocks locks_;
  CloudTokens tokens_;
  std::optional<RemoteIssuer> cloud_issuer_;
  SyncRunner runner_;
  OfflinePull pull_;
  std::unique_ptr<AutoSync> auto_sync_;  // last: stopped before the rest goes
};

}  // namespace keelory::server::sync
