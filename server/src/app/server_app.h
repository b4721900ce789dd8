#pragma once

#include <cstdint>
#include <memory>

#include "accounts/account_store.h"
#include "accounts/auth_session_store.h"
#include "accounts/signin_service.h"
#include "auth/token_verifier.h"
#include "chat/chat_service.h"
#include "chat/language_model.h"
#include "chathistory/chat_history_store.h"
#include "core/config.h"
#include "documents/document_store.h"
#include "http/http_server.h"
#include "idempotency/idempotent_writes.h"
#include "indexing/indexing_queue.h"
#include "maintenance/history_search.h"
#include "maintenance/maintenance_documents.h"
#include "maintenance/engine_hours_store.h"
#include "maintenance/maintenance_store.h"
#include "search/chunk_index.h"
#include "scans/scan_words.h"
#include "search/document_indexer.h"
#include "servicelogs/service_log_search.h"
#include "servicelogs/service_log_store.h"
#include "settings/settings_store.h"
#include "store/data_folder.h"
#include "store/migrations.h"
#include "store/space_reserve.h"
#include "sync/record_identity.h"
#include "sync/sync_service.h"

namespace keelory::server {

// The assembled server: the data folder, every module's store, the sign-in
// service and the token checks. The one place where modules meet: a new
// module adds its schema steps in migrations(), its listeners and routes in
// routes() (with the stores it needs from here).
class ServerApp {
 public:
  // Opens the data folder and brings its schema up to date.
  explicit ServerApp(const ServerConfig& config);

  AccountStore& accounts() { return accounts_; }
  // Everything the user has but the account (see remove_user_data in
  // app/user_data.h); answers the number of documents removed.
  std::size_t remove_user_data(const std::string& user_sub);

  // After the port is known (the token issuer names it): the sign-in
  // service, the route table and the auth gate.
  Router routes(std::uint16_t port);
  Authenticator authenticator() const;

  static MigrationSet migrations();

 private:
  ServerConfig config_;
  DataFolder folder_;
  // Room for deletes on a full disk (full_disk.h).
  SpaceReserve space_reserve_{folder_.root() / "space-reserve", 16u << 20};
  AccountStore accounts_;
  AuthSessionStore auth_sessions_;
  CloudLinkStore cloud_links_;
  SettingsStore settings_;
  DocumentStore documents_;
  ServiceLogStore service_logs_;
  ChatHistoryStore chat_history_;
  sync::RecordIdentity record_identity_{folder_};
  idempotency::IdempotentWrites idempotent_writes_{folder_};
  search::ChunkIndex chunk_index_;
  search::DocumentIndexer document_indexer_;
  maintenance::MaintenanceStore maintenance_;
  maintenance::EngineHoursStore engine_hours_{folder_};
  maintenance::MaintenanceDocuments maintenance_documents_{maintenance_};
  scans::ScanWords scan_words_{folder_};
  // After everything its workers use, so that it stops them first.
  indexing::IndexingQueue indexing_;
  maintenance::HistorySearch maintenance_history_{maintenance_};
  ServiceLogSearch service_log_search_{service_logs_};
  std::unique_ptr<chat::LanguageModel> language_model_;  // null: none configured
  std::unique_ptr<chat::ChatService> chat_;
  std::unique_ptr<SigninService> signin_;
  std::shared_ptr<TokenVerifier> verifier_ = std::make_shared<TokenVerifier>();
  // Last: its background sync stops before the stores it uses go.
  std::unique_ptr<sync::SyncService> sync_;
};

}  // namespace keelory::server
