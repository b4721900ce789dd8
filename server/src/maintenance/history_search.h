#pragma once

#include "maintenance/maintenance_store.h"
#include "search/record_source.h"

namespace keelory::server::maintenance {

// Answers questions about work already done ("When was the impeller last
// changed?", "Who serviced the generator?") from the maintenance history.
// A question that does not ask about the past ("How often should the
// impeller be changed?") is left to the manuals.
class HistorySearch : public search::RecordSource {
 public:
  explicit HistorySearch(const MaintenanceStore& store) : store_(store) {}

  std::vector<search::RecordPassage> find(const std::string& user_sub,
                                          const search::AnalysedQuestion& question) const override;

 private:
  const MaintenanceStore& store_;
};

// The latest work in the user's history that did what `task` names on the
// same equipment or system (did_the_work), read from each record's task and
// summary and, for a record made from an invoice, the invoice's description
// and parts: a task accepted after the work was done counts from it. Work
// dated after today is not counted.
std::optional<MaintenanceRecord> latest_work_for(const MaintenanceStore& store,
                                                 const std::string& user_sub,
                                                 const MaintenanceRecord& task);

// Puts on each history record (wire form) the number of the invoice it was
// made from, as the invoice was read (`invoice_number`), so that a search of
// the history for "INV-24-0871" finds it.
void add_invoice_numbers(const MaintenanceStore& store, const std::string& user_sub,
                         nlohmann::json& records);

}  // namespace keelory::server::maintenance
