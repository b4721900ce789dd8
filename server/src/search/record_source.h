#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/question.h"

namespace keelory::server::search {

// A record of the user's own (not a page of a document) that answers a
// question, such as an entry of the maintenance history.
struct RecordPassage {
  std::string text;         // sentences separated by "\n"; the first one answers
  std::string source_type;  // e.g. "maintenance"
  std::int64_t source_id = 0;
  std::string source_name;  // a file name when the record has a document to open
  std::string label;        // how a citation names it, e.g. "Impeller replaced, 3 April 2026"
  double relevance = 0;     // 0 to 1
};

// Finds the user's records that a question asks about, best first, from the
// question as analysed once for the whole answer: the records' side of what
// the retriever does for documents. Modules that own records implement it;
// the chat asks every source it is given. Each source decides by its
// own rules; an empty answer means the question is not about its records.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual std::vector<RecordPassage> find(const std::string& user_sub,
                                          const AnalysedQuestion& question) const = 0;
};

}  // namespace keelory::server::search
