/*
 * Fetches the user's cloud document list, then downloads each document this computer lacks and
 * stores it through the ledger, and finally takes the cloud's changes for all other records
 * through the sync runner. One pull per user runs at a time, guarded by the user locks. While it
 * runs, each step merges counts into a per-user progress object under a mutex, which progress()
 * reads from another thread. The result and the final progress both say how many documents are
 * still missing and whether the pull was interrupted.
 */
#include "sync/offline_pull.h"

#include <optional>

#include "core/failure.h"
#include "core/http_error.h"
#include "core/server_log.h"
#include "core/time_text.h"
#include "sync/cloud_client.h"
#include "sync/sync_kinds.h"

namespace keelory::server::sync {
namespace {

constexpr const char* kResumes = "The next pull resumes where this one stopped.";

std::string name_of(const nlohmann::json& record) {
  // A record without a string filename is still named in its error line, as "A document".
  if (record.is_object() && record.contains("filename") && record["filename"].is_string()) {
    return record["filename"].get<std::string>();
  }
  return "A document";
}

// The record's revision in the cloud (0 when it names none); nothing when
// the cloud sent something other than a whole number.
std::optional<std::int64_t> revision_of(const nlohmann::json& record) {
  const auto revision = record.find("sync_revision");
  if (revision == record.end() || revision->is_null()) return 0;
  if (!revision->is_number_integer()) return std::nullopt;
  return revision->get<std::int64_t>();
}

std::int64_t size_of(const nlohmann::json& record) {
  if (!record.is_object()) return 0;
  const auto size = record.find("size_bytes");
  if (size == record.end() || !size->is_number_integer()) return 0;
  // Negative sizes count as 0, so they never lower total_bytes or bytes_done.
  return std::max<std::int64_t>(0, size->get<std::int64_t>());
}

}  // namespace

std::string missing_message(std::size_t missing, std::size_t total) {
  return std::to_string(missing) + " of " + std::to_string(total) + " " +
         (total == 1 ? "manual is" : "manuals are") + " not here yet. " + kResumes;
}

void OfflinePull::update(const std::string& user_sub, const nlohmann::json& fields) {
  std::lock_guard lock(mutex_);
  // operator[] creates the user's entry on the first update, and a non-object entry is replaced,
  // so update() on a user with no pull so far still yields an object holding just the given
  // fields.
  auto& entry = progress_[user_sub];
  if (!entry.is_object()) entry = nlohmann::json::object();
  entry.update(fields);
}

nlohmann::json OfflinePull::progress(const std::string& user_sub) const {
  std::lock_guard lock(mutex_);
  const auto found = progress_.find(user_sub);
  // A user who never pulled is reported as not running, with no counts.
  if (found == progress_.end()) return {{"running", false}};
  return found->second;
}

nlohmann::json OfflinePull::pull(const std::string& user_sub, const std::string& bearer_token) {
  // try_acquire does not wait: a second pull for the same user is refused at once, and held stays
  // alive for the whole call, including pull_held.
  auto held = locks_.try_acquire(user_sub);
  if (!held) {
    throw HttpError(409,
                    "A sync or download for your account is already running; wait for it to "
                    "finish.");
  }
  // However it ends, a pull that ended is not shown as running.
  try {
    return pull_held(user_sub, bearer_token);
  } catch (const std::exception& error) {
    // If progress already shows the pull as stopped, as after a failed document list, its message
    // is kept and the error goes up unchanged; otherwise the entry is marked finished and
    // interrupted so it never stays "running".
    if (progress(user_sub).value("running", false) == false) throw;
    update(user_sub,
           {{"running", false},
            {"finished_at", iso8601_now()},
            {"interrupted", true},
            {"message", std::string("The download stopped: ") + error.what() + ". " + kResumes}});
    throw;
  }
}

nlohmann::json OfflinePull::pull_held(const std::string& user_sub,
                                      const std::string& bearer_token) {
  {
    std::lock_guard lock(mutex_);
    // The whole entry is replaced, not merged, so finished_at, missing, message and interrupted
    // from the last pull do not linger into this one.
    progress_[user_sub] = {{"running", true},
                           {"phase", "documents"},
                           {"started_at", iso8601_now()},
                           {"total", 0},
                           {"done", 0},
                           {"total_bytes", 0},
                           {"bytes_done", 0},
                           {"total_synced", 0},
                           {"total_skipped", 0},
                           {"total_errors", 0},
                           {"bytes_downloaded", 0}};
  }
  const CloudClient client(cloud_api_url_, bearer_token);
  nlohmann::json listing;
  try {
    listing = client.get_json("/documents/");
    if (!listing.is_array()) {
      // A reply that is not an array is treated as a failed list, with status 0.
      throw CloudError(0, "The cloud service sent a document list that could not be read.");
    }
  } catch (const CloudError& error) {
    update(user_sub, {{"running", false},
                      {"finished_at", iso8601_now()},
                      {"total_errors", 1},
                      {"message", error.what()}});
    // Progress is already marked as stopped here, so the catch in pull() rethrows this 502 without
    // rewriting the message.
    throw HttpError(502, error.what());
  }
  std::int64_t total_bytes = 0;
  for (const auto& record : listing) total_bytes += size_of(record);
  update(user_sub, {{"total", listing.size()}, {"total_bytes", total_bytes}});

  int synced = 0;
  int skipped = 0;
  std::int64_t bytes_done = 0;  // of the documents here now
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
      bytes_done += size_of(record);
    } else if (!revision_of(record)) {
      errors.push_back(name + ": the cloud sent a revision that is not a whole number");
    } else if (cloud_gone) {
      errors.push_back(name + ": not downloaded, " + *cloud_gone);
    } else {
      std::size_t received = 0;
      try {
        const auto bytes = client.download(
            "/documents/" + std::to_string(id->get<std::int64_t>()) + "/view", max_file_bytes_,
            [&](std::size_t count) {
              received += count;
              bytes_downloaded += count;
              // During a download, bytes_done is the finished documents plus the bytes of this
              // file so far, so the bar moves inside a large file; bytes_done itself grows only
              // after the file is stored.
              update(user_sub, {{"bytes_downloaded", bytes_downloaded},
                                {"bytes_done", bytes_done + static_cast<std::int64_t>(received)}});
            });
        // The record is stored with revision 0 in the Change; its cloud revision is passed on its
        // own as the last argument.
        Change change{"documents", sync_id->get<std::string>(), 0, false, record};
        ledger_.store_pulled_document(user_sub, change, bytes, *revision_of(record));
        ++synced;
        bytes_done += static_cast<std::int64_t>(bytes.size());
      } catch (const CloudError& error) {
        errors.push_back(name + ": " + error.what());
        // Once the cloud is gone, the rest is not tried; the next pull resumes.
        if (error.status() == 0) cloud_gone = "the cloud service cannot be reached";
      } catch (const Failure& error) {
        errors.push_back(name + ": " + error.detail());
      } catch (const HttpError& error) {
        errors.push_back(name + ": " + error.detail());
      } catch (const nlohmann::json::exception&) {
        errors.push_back(name + ": the cloud sent a field of the wrong type");
      }
    }
    // done counts errors as well as synced and skipped documents, so it reaches total even when
    // some fail.
    update(user_sub, {{"done", synced + skipped + static_cast<int>(errors.size())},
                      {"bytes_done", bytes_done},
                      {"total_synced", synced},
                      {"total_skipped", skipped},
                      {"total_errors", errors.size()}});
  }
  const std::size_t total = listing.size();
  // Errors are not subtracted, so every failed document counts as missing: for example, 201
  // listed, 60 synced and 4 skipped leaves 137 missing.
  const std::size_t missing = total - static_cast<std::size_t>(synced + skipped);

  // The other records, once the documents they may name are here.
  nlohmann::json result = {{"total", total}, {"missing", missing}};
  std::string message;
  std::string records_failure;
  int conflicts = 0;
  // Records are taken only while the cloud is still reachable; otherwise the unreachable reason
  // becomes the records failure.
  if (!cloud_gone) {
    update(user_sub, {{"phase", "records"}});
    try {
      auto taken = runner_.take_changes(user_sub, bearer_token);
      result["records_pulled"] = taken.pulled;
      conflicts = static_cast<int>(taken.conflicts.size());
      for (const auto& error : taken.errors) errors.push_back(error);
    } catch (const CloudError& error) {
      records_failure = error.what();
      errors.push_back(std::string("Records, service logs, chats and settings: ") + error.what());
    }
  } else {
    records_failure = *cloud_gone;
  }
  result["conflicts_count"] = conflicts;
  // Missing documents take precedence in the message, then a records failure, and only a full pull
  // reports success; conflicts are added to any of the three.
  if (missing > 0) {
    message = missing_message(missing, total);
  } else if (!records_failure.empty()) {
    message = "Your records, service logs, chats and settings did not all arrive (" +
              records_failure + "). " + kResumes;
  } else {
    message = "Everything is here for offline use: " + std::to_string(total) +
              (total == 1 ? " manual" : " manuals") +
              " with your records, service logs, chats and settings.";
  }
  if (conflicts > 0) message += " " + conflicts_message(conflicts);
  const bool interrupted = missing > 0 || !records_failure.empty();
  result["interrupted"] = interrupted;
  result["message"] = message;
  result["total_synced"] = synced;
  result["total_skipped"] = skipped;
  result["total_errors"] = errors.size();
  result["errors"] = errors;
  update(user_sub, {{"running", false},
                    {"finished_at", iso8601_now()},
                    {"total_errors", errors.size()},
                    {"missing", missing},
                    {"interrupted", interrupted},
                    {"message", message}});
  if (!errors.empty()) log_line("offline pull: " + std::to_string(errors.size()) + " failed");
  return result;
}

}  // namespace keelory::server::sync
