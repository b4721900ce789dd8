#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "chat/chat_request.h"
#include "chat/evidence.h"
#include "chat/language_model.h"
#include "chathistory/chat_history_store.h"
#include "documents/document_store.h"
#include "http/record_describer.h"
#include "http/router.h"
#include "search/record_source.h"
#include "search/retriever.h"

namespace keelory::server::chat {

// The user's model settings, looked up per question.
using ModelSettingsSource = std::function<ModelSettings(const std::string& user_sub)>;

// Answers a question from the user's documents and records the exchange.
class ChatService {
 public:
  // `model` may be null (no language model configured); it and the other
  // references must outlive the service.
  ChatService(const DocumentStore& documents, const search::Retriever& retriever,
              ChatHistoryStore& history, const LanguageModel* model,
              ModelSettingsSource settings = {})
      : documents_(documents),
        retriever_(retriever),
        history_(history),
        model_(model),
        settings_(std::move(settings)) {}

  // Records (such as the maintenance history) searched beside the documents;
  // not owned, must outlive the service.
  void add_record_source(const search::RecordSource& source) { record_sources_.push_back(&source); }

  // Names of the user's documents whose text is still being read, which an
  // answer cannot draw on yet and says so.
  using UnreadDocuments = std::function<std::vector<std::string>(const std::string& user_sub)>;
  void set_unread_documents(UnreadDocuments source) { unread_ = std::move(source); }

  // Whether a sentence of a document's page was read with low confidence from
  // a scan; an answer composed without a model does not quote such sentences.
  using UncertainText = std::function<bool(const std::string& user_sub, std::int64_t document_id,
                                           int page, std::string_view sentence)>;
  void set_uncertain_text(UncertainText check) { uncertain_ = std::move(check); }

  // The ChatReply: session_id, reply (Markdown) and references. Throws
  // HttpError 404 for a session_id the user does not have.
  nlohmann::json answer(const std::string& user_sub, const ChatRequest& request) const;

 private:
  void add_record_evidence(const std::string& user_sub, const search::AnalysedQuestion& question,
                           std::vector<SourcedPassage>& passages, Evidence& evidence) const;

  const DocumentStore& documents_;
  const search::Retriever& retriever_;
  ChatHistoryStore& history_;
  const LanguageModel* model_;
  ModelSettingsSource settings_;
  std::vector<const search::RecordSource*> record_sources_;
  UnreadDocuments unread_;
  UncertainText uncertain_;
};

// POST /chat/. The answer names its session, which goes through `describe`.
void add_chat_routes(Router& router, const ChatService& service, RecordDescriber describe = {});

}  // namespace keelory::server::chat
