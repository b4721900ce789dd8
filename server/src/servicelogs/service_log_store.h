#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

struct ServiceLogEntry {
  std::int64_t id = 0;
  std::string system;
  std::string technician;
  std::string date;  // ISO 8601
  std::string details;
};

nlohmann::json to_service_log_json(const ServiceLogEntry& entry);

// Service logs of each user, newest `date` first.
class ServiceLogStore {
 public:
  explicit ServiceLogStore(DataFolder& folder) : folder_(folder) {}

  std::vector<ServiceLogEntry> list(const std::string& user_sub) const;
  std::optional<ServiceLogEntry> find(const std::string& user_sub, std::int64_t id) const;
  ServiceLogEntry create(const std::string& user_sub, ServiceLogEntry entry);
  // Replaces the editable fields; false when the user has no such log.
  bool update(const std::string& user_sub, const ServiceLogEntry& entry);
  bool remove(const std::string& user_sub, std::int64_t id);

 private:
  DataFolder& folder_;
};

std::vector<Migration> service_log_migrations();

}  // namespace keelory::server
