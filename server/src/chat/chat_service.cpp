#include "chat/chat_service.h"

#include <map>

#include "chat/answer_composer.h"
#include "chat/evidence.h"
#include "chat/model_answer.h"
#include "core/http_error.h"

namespace keelory::server::chat {
namespace {

constexpr int kPassagesPerQuestion = 8;

}  // namespace

nlohmann::json ChatService::answer(const std::string& user_sub, const ChatRequest& request) const {
  if (request.session_id && !history_.exchanges(user_sub, *request.session_id)) {
    throw not_found("Chat session not found");
  }

  std::vector<SourcedPassage> passages;
  std::map<std::int64_t, std::optional<std::string>> names;
  for (auto& passage :
       retriever_.retrieve({user_sub, request.message, request.system_tag, kPassagesPerQuestion})) {
    auto [it, inserted] = names.try_emplace(passage.document_id);
    if (inserted) {
      auto document = documents_.find(user_sub, passage.document_id);
      if (document) it->second = document->filename;
    }
    if (!it->second) continue;  // deleted since it was indexed
    passages.push_back(SourcedPassage{std::move(passage), *it->second});
  }

  const Evidence evidence = gather_evidence(request.message, passages);
  std::optional<ComposedAnswer> composed;
  if (request.mode == AnswerMode::online && model_ != nullptr && !evidence.answering.empty()) {
    const ModelSettings settings = settings_ ? settings_(user_sub) : ModelSettings{};
    composed = answer_with_model(*model_, settings, request.message, passages, evidence);
  }
  if (!composed) composed = compose_extractive_answer(evidence, request.system_tag);

  const std::string session_id =
      history_.append_exchange(user_sub, request.session_id, session_title(request.message),
                               request.message, composed->reply, composed->references);
  return {
      {"session_id", session_id}, {"reply", composed->reply}, {"references", composed->references}};
}

void add_chat_routes(Router& router, const ChatService& service) {
  router.add("POST", "/chat/", Access::user, [&service](const Request& request) {
    return Response::json(service.answer(request.user_sub, parse_chat_request(request.body)));
  });
}

}  // namespace keelory::server::chat
