#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/question.h"

namespace keelory::server::search {

struct RetrievalQuery {
  std::string user_sub;                   // only this user's documents are searched
  std::string text;                       // the question as asked
  std::optional<std::string> system_tag;  // only documents filed under this tag
  int limit = 8;
  // The question analysed by the caller, when it reads the analysis too:
  // retrieval then works from it and records in it how rare each concept is
  // in the library. Analysed from `text` when null.
  std::shared_ptr<AnalysedQuestion> analysed = nullptr;
};

// One retrieved chunk. `score` grows with relevance; scores are comparable
// only within one retriever's answer (use fuse_rankings across retrievers).
struct Passage {
  std::int64_t chunk_id = 0;
  std::int64_t document_id = 0;
  int page = 0;
  std::string system_tag;
  std::string text;     // text units separated by "\n"
  std::string heading;  // the section heading in force where it starts
  double score = 0;
};

// Finds the passages that best answer a question, best first. The keyword
// index is one implementation; others (vectors, maintenance records) can be
// added beside it and combined with fuse_rankings.
class Retriever {
 public:
  virtual ~Retriever() = default;
  virtual std::vector<Passage> retrieve(const RetrievalQuery& query) const = 0;
};

// Reciprocal rank fusion: each passage scores the sum of 1 / (k + rank) over
// the rankings it appears in (matched by chunk id). Returns the best `limit`.
std::vector<Passage> fuse_rankings(const std::vector<std::vector<Passage>>& rankings, int limit,
                                   double k = 60);

// Combines several retrievers into one by fuse_rankings.
class FusedRetriever : public Retriever {
 public:
  explicit FusedRetriever(std::vector<const Retriever*> parts) : parts_(std::move(parts)) {}
  std::vector<Passage> retrieve(const RetrievalQuery& query) const override;

 private:
  std::vector<const Retriever*> parts_;
};

}  // namespace keelory::server::search
