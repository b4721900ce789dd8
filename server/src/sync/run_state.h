#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "sync/sync_change.h"

namespace keelory::server::sync {

// What this computer keeps from one sync run to the next, per user: how far
// the cloud's feed was taken, the changes to try again, and the last run.
class RunState {
 public:
  explicit RunState(DataFolder& folder) : folder_(folder) {}

  // Changes of the cloud that could not be taken yet (their file could not
  // be fetched), kept past the cursor so that later runs try them again. One
  // per record: a later change of the record replaces or drops it.
  void keep_for_retry(const std::string& user_sub, const Change& change);
  void drop_retry(const std::string& user_sub, const Change& change);
  std::vector<Change> retries(const std::string& user_sub) const;

  std::int64_t cloud_cursor(const std::string& user_sub) const;
  void set_cloud_cursor(const std::string& user_sub, std::int64_t cursor);
  std::optional<nlohmann::json> last_run(const std::string& user_sub) const;
  void record_run(const std::string& user_sub, const nlohmann::json& run);

 private:
  DataFolder& folder_;
};

}  // namespace keelory::server::sync
