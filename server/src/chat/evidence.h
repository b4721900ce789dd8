#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/question.h"
#include "search/retriever.h"

namespace keelory::server::chat {

// A retrieved passage with the name of the document it comes from.
struct SourcedPassage {
  search::Passage passage;
  std::string source_name;  // the document's file name
  // A user record instead of a document page (page 0): its kind and the
  // name citations give it.
  std::string source_type = "document";
  std::string label;
};

// One sentence (or list item, heading, table row) of a passage, scored
// against the question.
struct EvidenceUnit {
  std::string text;
  std::int64_t document_id = 0;
  std::string source_name;
  int page = 0;
  std::string source_type = "document";
  std::string label;  // for records: how citations name it
  // For a table row: the names of its table's columns, one per cell, when
  // the table has a head row.
  std::vector<std::string> columns;
  int passage_rank = 0;  // 0 for the best passage
  int position = 0;      // index of the unit within its passage
  double coverage = 0;   // share of the question's weighted terms it contains, 0 to 1
  // How much it says of each of the question's concepts (in order), 0 to 1,
  // by its text or, less, the heading or columns it stands under.
  std::vector<double> mentions;
  double relevance = 0;  // coverage, raised when the sentence is the kind of answer asked for
  double score = 0;
};

// The units of the passages that answer the question, best first; empty when
// nothing in the passages is about what the question asks. `context` holds
// every unit of the passages, in passage order, for steps and warnings that
// stand beside an answering sentence.
struct Evidence {
  std::vector<EvidenceUnit> answering;
  std::vector<EvidenceUnit> context;
  // For each of the question's concepts (as in EvidenceUnit::mentions),
  // whether it names the subject asked about rather than an everyday word or
  // a product's name: "impeller" in "how often should I change the impeller".
  std::vector<bool> subject;
};

Evidence gather_evidence(const search::AnalysedQuestion& question,
                         const std::vector<SourcedPassage>& passages);
// The same for a question not analysed yet.
Evidence gather_evidence(std::string_view question, const std::vector<SourcedPassage>& passages);

}  // namespace keelory::server::chat
