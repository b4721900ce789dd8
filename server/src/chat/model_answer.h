#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chat/answer_composer.h"
#include "chat/evidence.h"
#include "chat/language_model.h"

namespace keelory::server::chat {

// Asks the model to answer from the passages that hold evidence, and only
// from them. Its "[n]" passage markers become "(file, p. N)" citations and
// the cited passages the references. Nothing (so the caller answers from the
// passages itself) when the model gives no answer, cites nothing, or cites a
// passage or names a page it was not given.
std::optional<ComposedAnswer> answer_with_model(const LanguageModel& model,
                                                const ModelSettings& settings,
                                                const std::string& question,
                                                const std::vector<SourcedPassage>& passages,
                                                const Evidence& evidence);

}  // namespace keelory::server::chat
