#include "sync/offline_pull.h"

#include "core/http_error.h"
#include "core/server_log.h"
#include "core/time_text.h"
#include "sync/cloud_client.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {
namespace {

std::string name_of(const nlohmann::json& record) {
  if (record.is_object() && record.contains("filename") && record["filename"].is_string()) {
    return record["filename"].get<std::string>();
  }
  return "A document";
}

}  // namespace

void OfflinePull::update(const std::string& user_sub, const nlohmann::json& fields) {
  std::lock_guard lock(mutex_);
  auto& entry = progress_[user_sub];
  if (!entry.is_object()) entry = nlohmann::json::object();
  entry.update(fields);
}

nlohmann::json OfflinePull::progress(const std::string& user_sub) const {
  std::lock_guard lock(mutex_);
  const auto found = progress_.find(user_sub);
  if (found == progress_.end()) return {{"running", false}};
  return found->second;
}

nlohmann::json OfflinePull::pull(const std::string& user_sub, const std::string& bearer_token) {
  auto held = locks_.try_acquire(user_sub);
  if (!held) {
    throw HttpError(409,
                    "A sync or download for your account is already running; wait for it to "
                    "finish.");
  }
  {
    std::lock_guard lock(mutex_);
    progress_[user_sub] = {{"running", true},   {"started_at", iso8601_now()}, {"total", 0},
                           {"done", 0},         {"total_synced", 0},           {"total_skipped", 0},
                           {"total_errors", 0}, {"bytes_downloaded", 0}};
  }
  const CloudClient client(cloud_api_url_, bearer_token);
  nlohmann::json listing;
  try {
    listing = client.get_json("/documents/");
    if (!listing.is_array()) {
      throw CloudError(0, "The cloud service sent a document list that could not be read.");
    }
  } catch (const CloudError& error) {
    update(user_sub, {{"running", false}, {"finished_at", iso8601_now()}, {"total_errors", 1}});
    throw HttpError(502, error.what());
  }
  update(user_sub, {{"total", listing.size()}});

  int synced = 0;
  int skipped = 0;
  std::size_t bytes_downloaded = 0;
  std::vector<std::string> errors;
  std::optional<std::string> cloud_gone;
  for (const auto& record : listing) {
    const std::string name = name_of(record);
    const auto id = record.is_object() ? record.find("id") : record.end();
    const auto sync_id = record.is_object() ? record.find("sync_id") : record.end();
    if (id == record.end() || !id->is_number_integer() || sync_id == record.end() ||
        !sync_id->is_string() || !valid_sync_id(sync_id->get<std::string>())) {
      errors.push_back(name + ": the cloud did not say which document this is");
    } else if (ledger_.has_document(user_sub, sync_id->get<std::string>())) {
      ++skipped;
    } else if (cloud_gone) {
      errors.push_back(name + ": not downloaded, " + *cloud_gone);
    } else {
      try {
        const auto bytes =
            client.download("/documents/" + std::to_string(id->get<std::int64_t>()) + "/view",
                            max_file_bytes_, [&](std::size_t count) {
                              bytes_downloaded += count;
                              update(user_sub, {{"bytes_downloaded", bytes_downloaded}});
                            });
        Change change{"documents", sync_id->get<std::string>(), 0, false, record};
        ledger_.store_pulled_document(user_sub, change, bytes,
                                      record.value("sync_revision", std::int64_t{0}));
        ++synced;
      } catch (const CloudError& error) {
        errors.push_back(name + ": " + error.what());
        // Once the cloud is gone, the rest is not tried; the next pull resumes.
        if (error.status() == 0) cloud_gone = "the cloud service cannot be reached";
      } catch (const HttpError& error) {
        errors.push_back(name + ": " + error.detail());
      }
    }
    update(user_sub, {{"done", synced + skipped + static_cast<int>(errors.size())},
                      {"total_synced", synced},
                      {"total_skipped", skipped},
                      {"total_errors", errors.size()}});
  }
  update(user_sub, {{"running", false}, {"finished_at", iso8601_now()}});
  if (!errors.empty()) log_line("offline pull: " + std::to_string(errors.size()) + " failed");
  return {{"total_synced", synced},
          {"total_skipped", skipped},
          {"total_errors", errors.size()},
          {"errors", errors}};
}

}  // namespace keelory::server::sync
