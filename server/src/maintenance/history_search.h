#pragma once

#include "chat/record_source.h"
#include "maintenance/maintenance_store.h"

namespace keelory::server::maintenance {

// Answers questions about work already done ("When was the impeller last
// changed?", "Who serviced the generator?") from the maintenance history.
// A question that does not ask about the past ("How often should the
// impeller be changed?") is left to the manuals.
class HistorySearch : public chat::RecordSource {
 public:
  explicit HistorySearch(const MaintenanceStore& store) : store_(store) {}

  std::vector<chat::RecordPassage> find(const std::string& user_sub,
                                        std::string_view question) const override;

 private:
  const MaintenanceStore& store_;
};

}  // namespace keelory::server::maintenance
