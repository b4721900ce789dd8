#pragma once

#include "search/record_source.h"
#include "servicelogs/service_log_store.h"

namespace keelory::server {

// Answers questions about who serviced what and when ("who serviced the
// windlass", "when was the rigging last looked at") from the user's service
// logs: a log is found by its system, technician and details, and cited as
// a service log of its own (source type "service_log", its id), not as a
// page of a manual. A question that asks neither who nor about work done is
// left to the manuals.
class ServiceLogSearch : public search::RecordSource {
 public:
  explicit ServiceLogSearch(const ServiceLogStore& store) : store_(store) {}

  std::vector<search::RecordPassage> find(const std::string& user_sub,
                                          const search::AnalysedQuestion& question) const override;

 private:
  const ServiceLogStore& store_;
};

}  // namespace keelory::server
