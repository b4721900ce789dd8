#include "sync/sync_service.h"

#include "sync/sync_routes.h"

namespace keelory::server::sync {

SyncService::SyncService(const ServerConfig& config, DataFolder& folder, DocumentStore& documents)
    : config_(config),
      feed_(folder, documents),
      ledger_(folder, documents),
      state_(folder),
      runner_(ledger_, state_, locks_, config.cloud_api_url, config.max_upload_bytes),
      pull_(ledger_, locks_, runner_, config.cloud_api_url, config.max_upload_bytes) {
  if (config.role == ServerRole::local && !config.trusted_issuer.empty()) {
    cloud_issuer_ =
        remote_issuer(config.trusted_issuer, config.app_client_id,
                      key_set_cache_file(folder.root() / "keys", config.trusted_issuer));
  }
}

std::optional<TrustedIssuer> SyncService::cloud_issuer() const {
  if (!cloud_issuer_) return std::nullopt;
  return cloud_issuer_->trust;
}

void SyncService::saw_token(const std::string& user_sub, const nlohmann::json& claims,
                            std::string_view token) {
  if (!cloud_issuer_ || claims.value("iss", "") != config_.trusted_issuer) return;
  if (!claims.contains("exp") || !claims["exp"].is_number_integer()) return;
  tokens_.remember(user_sub, std::string(token), claims["exp"].get<std::int64_t>());
}

void SyncService::add_routes(Router& router,
                             std::function<bool(const std::string&)> wants_auto_sync) {
  if (config_.role == ServerRole::cloud) {
    add_cloud_sync_routes(router, feed_, config_.max_upload_bytes);
    return;
  }
  add_local_sync_routes(router, runner_, pull_, config_.trusted_issuer, tokens_);
  if (!config_.cloud_api_url.empty() && cloud_issuer_ && !auto_sync_) {
    auto keys = cloud_issuer_->keys;
    auto_sync_ = std::make_unique<AutoSync>(
        runner_, tokens_,
        AutoSync::Hooks{std::move(wants_auto_sync), [keys] { keys->fetch_if_empty(); }},
        std::chrono::seconds(config_.auto_sync_seconds));
  }
}

void SyncService::describe_document(const StoredDocument& document, nlohmann::json& record) const {
  if (auto identity = ledger_.document_identity(document.user_sub, document.id)) {
    record["sync_id"] = identity->first;
    record["sync_revision"] = identity->second;
  }
  // For the offline pull's progress in bytes.
  record["size_bytes"] = document.size_bytes;
}

void SyncService::describe_documents(const std::string& user_sub,
                                     const std::vector<StoredDocument>& documents,
                                     nlohmann::json& records) const {
  const auto identities = ledger_.document_identities(user_sub);
  for (size_t i = 0; i < documents.size(); ++i) {
    if (const auto found = identities.find(documents[i].id); found != identities.end()) {
      records[i]["sync_id"] = found->second.first;
      records[i]["sync_revision"] = found->second.second;
    }
    records[i]["size_bytes"] = documents[i].size_bytes;
  }
}

bool SyncService::is_copy(const StoredDocument& document) const {
  return ledger_.is_copy(document.user_sub, document.id);
}

}  // namespace keelory::server::sync
