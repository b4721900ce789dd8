#include "app/server_app.h"

#include <sys/utsname.h>

#include <chrono>
#include <cstdlib>

#include "accounts/signing_key.h"
#include "app/full_disk.h"
#include "app/user_data.h"
#include "auth/remote_key_set.h"
#include "auth/rsa_key.h"
#include "chathistory/chat_history_routes.h"
#include "core/http_error.h"
#include "documents/document_routes.h"
#include "maintenance/maintenance_routes.h"
#include "scans/scan_word_routes.h"
#include "search/page_text_routes.h"
#include "servicelogs/service_log_routes.h"
#include "settings/settings_routes.h"

namespace keelory::server {
namespace {

std::string platform_text() {
  struct utsname name {};
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::string pool_name_of(const std::string& pool_id) {
  return IdentitySettings{pool_id, "", ""}.pool_name();
}

// The database holds password verifiers and the cloud's refresh tokens:
// only the owner may read it (its journal files take the same mode).
void keep_database_private(const DataFolder& folder) {
  const auto database = folder.database_file();
  for (const std::string& file :
       {database.string(), database.string() + "-wal", database.string() + "-shm"}) {
    std::error_code ignored;
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, ignored);
  }
}

// How long an instance's claim on a document to read holds without being
// renewed: another instance takes the documents of one that died after this.
// KEELORY_READING_LEASE_SECONDS shortens it (tests kill an instance).
std::chrono::seconds reading_lease() {
  const char* set = std::getenv("KEELORY_READING_LEASE_SECONDS");
  if (set != nullptr) {
    const int seconds = std::atoi(set);
    if (seconds > 0) return std::chrono::seconds(seconds);
  }
  return std::chrono::minutes(2);
}

// The user's online model choices, from their settings record.
chat::ModelSettings model_settings_for(const nlohmann::json& settings) {
  chat::ModelSettings model;
  if (settings.contains("online_model") && settings["online_model"].is_string()) {
    model.model = settings["online_model"].get<std::string>();
  }
  if (settings.contains("chat_temperature") && settings["chat_temperature"].is_number()) {
    model.temperature = settings["chat_temperature"].get<double>();
  }
  if (settings.contains("chat_max_tokens") && settings["chat_max_tokens"].is_number_integer()) {
    model.max_tokens = settings["chat_max_tokens"].get<int>();
  }
  return model;
}

// Where the document's text stands: "pending" or "indexing" until it has been
// read (with how many of a scan's pages are recognised so far), then whether
// it could be read, and which pages were read by text recognition.
// `status` is the index's, when it has one.
void add_text_status(const search::TextStatus* status, const indexing::IndexingQueue& queue,
                     const StoredDocument& document, nlohmann::json& record) {
  // The queue first: a document keeps its place there until everything its
  // text feeds (drafts, invoice fields) has been written.
  if (const auto state = queue.state_of(document.id)) {
    record["text_status"] = indexing::to_string(*state);
    if (const auto ocr = queue.ocr_progress_of(document.id)) {
      record["ocr_progress"] = {{"done", ocr->done}, {"pages", ocr->pages}};
    }
    return;
  }
  if (status == nullptr) {
    record["text_status"] = indexing::to_string(indexing::TextState::pending);
    return;
  }
  record["text_status"] = status->status;
  if (!status->detail.empty()) record["text_detail"] = status->detail;
  record["ocr_pages"] = status->ocr_pages;
}

}  // namespace

MigrationSet ServerApp::migrations() {
  MigrationSet set;
  set.add(accounts_migrations());
  set.add(settings_migrations());
  set.add(documents_migrations());
  set.add(stored_file_migrations());  // PostgreSQL only: the files of the documents
  set.add(search::search_migrations());
  set.add(maintenance::maintenance_migrations());
  set.add(maintenance::engine_hours_migrations());
  set.add(service_log_migrations());
  set.add(chat_history_migrations());
  set.add(scans::scan_words_migrations());
  set.add(indexing::indexing_migrations());  // PostgreSQL only
  // Last: it extends the tables of the modules above.
  set.add(sync::sync_migrations());
  set.add(idempotency::idempotency_migrations());
  return set;
}

ServerApp::ServerApp(const ServerConfig& config)
    : config_(config),
      folder_(config.data_dir, config.database_url),
      accounts_(folder_, pool_name_of(config.user_pool_id)),
      auth_sessions_(folder_),
      cloud_links_(folder_),
      settings_(folder_),
      documents_(folder_),
      service_logs_(folder_),
      chat_history_(folder_),
      chunk_index_(folder_),
      document_indexer_(folder_, chunk_index_,
                        docs::SandboxedExtractor(docs::SandboxedExtractor::default_worker(), {},
                                                 folder_.scratch())),
      maintenance_(folder_),
      indexing_(documents_, chunk_index_, document_indexer_, {},
                [](const StoredDocument& document) {
                  return document.source == maintenance::kInvoiceSource;
                }) {
  // On a full disk the server still starts, so that the user can delete.
  space_reserve_.release();
  auto db = folder_.connect();
  migrations().apply(db);
  if (folder_.dialect() == Dialect::sqlite) keep_database_private(folder_);
  // The queue first: a delete waits for the document's reading to end before
  // the maintenance listener removes what was derived from it.
  documents_.add_listener(indexing_);
  documents_.add_listener(maintenance_documents_);
  document_indexer_.add_text_listener(maintenance_documents_);
  document_indexer_.add_text_listener(scan_words_);
  if (!config_.llm_url.empty()) {
    language_model_ =
        std::make_unique<chat::OpenAiCompatibleModel>(config_.llm_url, config_.llm_key);
  }
  chat_ = std::make_unique<chat::ChatService>(
      documents_, chunk_index_, chat_history_, language_model_.get(),
      [this](const std::string& user_sub) { return model_settings_for(settings_.get(user_sub)); });
  chat_->add_record_source(maintenance_history_);
  chat_->add_record_source(service_log_search_);
  chat_->set_uncertain_text([this](const std::string& user_sub, std::int64_t document_id,
                                   int page, std::string_view sentence) {
    return scan_words_.uncertain(user_sub, document_id, page, sentence);
  });
  chat_->set_unread_documents([this](const std::string& user_sub) {
    std::vector<std::string> names;
    for (const auto& [owner, id] : chunk_index_.documents_without_text(user_sub)) {
      const auto document = documents_.find(owner, id);
      if (document && document->source == "documents") names.push_back(document->filename);
    }
    return names;
  });
  sync_ = std::make_unique<sync::SyncService>(config_, folder_, documents_);
  maintenance_documents_.set_copy_check(
      [sync = sync_.get()](const StoredDocument& document) { return sync->is_copy(document); });
}

std::size_t ServerApp::remove_user_data(const std::string& user_sub) {
  return keelory::server::remove_user_data(folder_, documents_, user_sub);
}

Router ServerApp::routes(std::uint16_t port) {
  folder_.sweep_scratch();
  documents_.sweep_orphan_files();
  // Instances on one PostgreSQL database share the reading of documents.
  if (folder_.dialect() == Dialect::postgres) indexing_.share_reading(folder_, reading_lease());
  indexing_.start();
  // The cloud role signs tokens under the address its users reach it at.
  IdentitySettings identity{config_.user_pool_id, config_.app_client_id,
                            config_.public_url.empty()
                                ? IdentitySettings::issuer_for(port, config_.user_pool_id)
                                : config_.public_url + IdentitySettings::kEndpointPath + "/" +
                                      config_.user_pool_id};
  identity.accepts_sign_up = config_.role == ServerRole::local;
  identity.accepts_password_flow = config_.role == ServerRole::local;
  signin_ = std::make_unique<SigninService>(identity, accounts_, auth_sessions_,
                                            load_or_create_signing_key(folder_));
  verifier_->trust(signin_->trusted_issuer());
  if (!config_.cognito_user_pool_id.empty()) {
    // Tokens of the hosted pool that the cloud build signs users in with.
    verifier_->trust(
        remote_issuer(
            cognito_issuer(config_.cognito_user_pool_id),
            config_.cognito_client_id.empty() ? config_.app_client_id : config_.cognito_client_id,
            folder_.root() / "keys" / ("jwks-" + config_.cognito_user_pool_id + ".json"))
            .trust);
  }
  // A desktop copy accepts the cloud's users as they are (the same `sub`),
  // and its sign-in service acts for them (online and offline).
  if (auto cloud = sync_->cloud_issuer()) {
    verifier_->trust(*cloud);
    if (!config_.cloud_api_url.empty()) {
      const std::string cloud_pool =
          config_.trusted_issuer.substr(config_.trusted_issuer.find_last_of('/') + 1);
      CloudIdentity cloud_identity(config_.cloud_api_url + IdentitySettings::kEndpointPath,
                                   cloud_pool, config_.app_client_id);
      const auto holds_nothing = [this](const std::string& sub) {
        return !user_has_data(folder_, sub);
      };
      signin_->act_for_cloud(
          {std::move(cloud_identity), std::move(*cloud), cloud_links_, holds_nothing});
      sync_->cloud_tokens().set_renewal(
          {[this] { return signin_->users_with_cloud_refresh_token(); },
           [this](const std::string& sub) -> std::optional<sync::CloudTokens::Renewed> {
             auto renewed = signin_->renew_cloud_token(sub);
             if (!renewed) return std::nullopt;
             return sync::CloudTokens::Renewed{std::move(renewed->token), renewed->expires_at};
           }});
    }
  }

  Router router;
  // Answered from memory: on the event loop, without a hand-off to a worker.
  router.add(
      "GET", "/health", Access::public_route,
      [](const Request&) { return Response::json({{"status", "ok"}}); }, Body::json,
      Runs::on_event_loop);
  signin_->add_routes(router);
  SystemDescription system;
  system.environment = config_.role == ServerRole::local ? "local" : "cloud";
  system.retrieval_backend =
      folder_.dialect() == Dialect::postgres ? "postgresql-tsvector" : "sqlite-fts5";
  system.sync_provider = config_.role == ServerRole::cloud ? "keelory-cloud (this service)"
                         : config_.cloud_api_url.empty()   ? "none"
                                                           : "keelory-cloud";
  system.platform = platform_text();
  system.language_model = !config_.llm_url.empty();
  system.max_upload_bytes = config_.max_upload_bytes;
  add_settings_routes(router, settings_, documents_, chat_history_, system);
  add_document_routes(
      router, documents_, config_.max_upload_bytes,
      [this](const StoredDocument& document, nlohmann::json& record) {
        const auto status = chunk_index_.text_status(document.user_sub, document.id);
        add_text_status(status ? &*status : nullptr, indexing_, document, record);
        sync_->describe_document(document, record);
      },
      [this](const std::string& user_sub, const std::vector<StoredDocument>& list,
             nlohmann::json& records) {
        const auto statuses = chunk_index_.text_statuses(user_sub);
        for (size_t i = 0; i < list.size(); ++i) {
          const auto found = statuses.find(list[i].id);
          add_text_status(found == statuses.end() ? nullptr : &found->second, indexing_, list[i],
                          records[i]);
        }
        sync_->describe_documents(user_sub, list, records);
      });
  search::add_page_text_routes(router, documents_, chunk_index_);
  scans::add_scan_word_routes(router, documents_, scan_words_);
  maintenance::add_maintenance_routes(router, maintenance_, engine_hours_, documents_, indexing_,
                                      config_.max_upload_bytes,
                                      record_identity_.describer("maintenance"));
  add_service_log_routes(router, service_logs_, record_identity_.describer("service_logs"));
  add_chat_history_routes(router, chat_history_, record_identity_.describer("chat_sessions"));
  chat::add_chat_routes(router, *chat_, record_identity_.describer("chat_sessions"));
  sync_->add_routes(router, [this](const std::string& user_sub) {
    return settings_.get(user_sub).value("auto_sync", false);
  });
  // Last: it wraps routes that the modules above added.
  record_identity_.guard_writes(router);
  // Outermost: a repeated action is answered before any other check runs.
  idempotent_writes_.sweep();
  idempotent_writes_.guard_writes(router);
  keep_deletes_working(router, space_reserve_);
  space_reserve_.refill();
  return router;
}

Authenticator ServerApp::authenticator() const {
  return [verifier = verifier_, sync = sync_.get()](std::string_view token) {
    auto outcome = verifier->verify(token);
    if (!outcome.token) throw HttpError(401, outcome.refusal);
    sync->saw_token(outcome.token->sub, outcome.token->claims, token);
    return outcome.token->sub;
  };
}

}  // namespace keelory::server
