#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "chat/testing/answer_eval.h"

// The owners' evaluation: manuals kept as JSON (owner-eval/manuals/*.json:
// pages of headings, prose, numbered steps, bullets, tables and notes, some
// pages scanned) and questions (owner-eval/questions.tsv) written by people
// who read only the manuals, split once into a development half and a
// held-out half. The manuals are laid out here as real PDF and Word files.
namespace keelory::server::chat::testing {

// Reads the manuals of `folder`/manuals, laying each out as its file type
// says (scratch files go under `scratch`). Throws std::runtime_error naming
// the file on malformed input.
std::vector<EvalManual> load_owner_manuals(const std::filesystem::path& folder,
                                           const std::filesystem::path& scratch);

// Reads `folder`/questions.tsv; each question keeps its half.
std::vector<EvalQuestion> load_owner_questions(const std::filesystem::path& folder);

// The folder kept with the sources.
std::filesystem::path owner_eval_folder();

}  // namespace keelory::server::chat::testing
