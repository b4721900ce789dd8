/*
 * Answers a chat question end to end. It confirms the session, retrieves passages and names them
 * by file, and gathers evidence. Records about the user's vessel are put ahead of that evidence.
 * In online mode a language model answers, reading passages without their uncertain scanned lines;
 * otherwise, or when the model yields nothing, an extractive answer is composed. A note about
 * unread documents is appended, and the exchange is stored before the reply is returned.
 */
#include "chat/chat_service.h"

#include <algorithm>
#include <map>

#include "chat/answer_composer.h"
#include "chat/evidence.h"
#include "chat/model_answer.h"
#include "core/http_error.h"

namespace keelory::server::chat {
namespace {

constexpr int kPassagesPerQuestion = 8;
constexpr size_t kRecordsPerQuestion = 3;

// Says which documents an answer could not draw on yet.
std::string unread_note(const std::vector<std::string>& names) {
  // At most three names are listed, e.g. "a, b, c and 2 more".
  constexpr std::size_t kNamed = 3;
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) {
    list += (i == 0 ? "" : ", ") + names[i];
  }
  if (names.size() > kNamed) list += " and " + std::to_string(names.size() - kNamed) + " more";
  return "Not searched yet, because their text is still being read: " + list +
         ". Ask again in a moment to include them.";
}

}  // namespace

// A record the user keeps about their own vessel (work done, with its date)
// answers a question about it directly: its first sentence leads the answer,
// ahead of what the manuals say about the same equipment.
void ChatService::add_record_evidence(const std::string& user_sub,
                                      const search::AnalysedQuestion& question,
                                      std::vector<SourcedPassage>& passages,
                                      Evidence& evidence) const {
  std::vector<search::RecordPassage> records;
  for (const search::RecordSource* source : record_sources_) {
    for (auto& record : source->find(user_sub, question)) records.push_back(std::move(record));
  }
  // Records from all sources compete together; stable_sort keeps source order among equal
  // relevance before the top three are kept.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.relevance > b.relevance; });
  if (records.size() > kRecordsPerQuestion) records.resize(kRecordsPerQuestion);

  std::vector<EvidenceUnit> leading;
  for (const auto& record : records) {
    SourcedPassage sourced;
    sourced.passage.document_id = record.source_id;
    sourced.passage.text = record.text;
    sourced.source_name = record.source_name;
    sourced.source_type = record.source_type;
    sourced.label = record.label;
    EvidenceUnit unit;
    // Only the record's first line becomes the answering unit; with no newline, find gives npos
    // and the whole text is kept.
    unit.text = record.text.substr(0, record.text.find('\n'));
    unit.document_id = record.source_id;
    unit.source_name = record.source_name;
    unit.source_type = record.source_type;
    unit.label = record.label;
    // The size before push_back is the index this record's passage is about to take.
    unit.passage_rank = static_cast<int>(passages.size());
    unit.coverage = unit.relevance = record.relevance;
    unit.score = 1.0 + record.relevance;
    passages.push_back(std::move(sourced));
    evidence.context.push_back(unit);
    leading.push_back(std::move(unit));
  }
  // Inserted at the front, in relevance order, so records lead the answer whatever their score.
  evidence.answering.insert(evidence.answering.begin(), leading.begin(), leading.end());
}

nlohmann::json ChatService::answer(const std::string& user_sub, const ChatRequest& request) const {
  // Checked before any retrieval, so an unknown session costs no search.
  if (request.session_id && !history_.exchanges(user_sub, *request.session_id)) {
    throw not_found("Chat session not found");
  }

  std::vector<SourcedPassage> passages;
  std::map<std::int64_t, std::optional<std::string>> names;
  // The question is analysed once; retrieval adds how rare each of its
  // concepts is in the library, and the evidence reads both.
  auto question =
      std::make_shared<search::AnalysedQuestion>(search::analyse_question(request.message));
  for (auto& passage : retriever_.retrieve(
           {user_sub, request.message, request.system_tag, kPassagesPerQuestion, question})) {
    // One store lookup per document; a document not found stays nullopt, so its later passages are
    // skipped without another lookup.
    auto [it, inserted] = names.try_emplace(passage.document_id);
    if (inserted) {
      auto document = documents_.find(user_sub, passage.document_id);
      if (document) it->second = document->filename;
    }
    if (!it->second) continue;  // deleted since it was indexed
    SourcedPassage sourced;
    sourced.passage = std::move(passage);
    sourced.source_name = *it->second;
    passages.push_back(std::move(sourced));
  }

  Evidence evidence = gather_evidence(*question, passages);
  add_record_evidence(user_sub, *question, passages, evidence);
  std::optional<ComposedAnswer> composed;
  // The model is used only online, when one is configured, and when some evidence answers.
  if (request.mode == AnswerMode::online && model_ != nullptr && !evidence.answering.empty()) {
    const ModelSettings settings = settings_ ? settings_(user_sub) : ModelSettings{};
    // The model reads the passages without their lines read uncertainly from
    // a scan, so that it cannot quote them either.
    std::vector<SourcedPassage> certain = passages;
    if (uncertain_) {
      for (auto& sourced : certain) {
        // Records and passages without a page are left whole, since the check is keyed on a
        // document page.
        if (sourced.source_type != "document" || sourced.passage.page <= 0) continue;
        sourced.passage.text =
            without_uncertain_lines(sourced.passage.text, [&](std::string_view line) {
              return uncertain_(user_sub, sourced.passage.document_id, sourced.passage.page, line);
            });
      }
    }
    composed = answer_with_model(*model_, settings, request.message, certain, evidence);
  }
  // Reached when answer_with_model returned no answer, as well as when the model was not used.
  if (!composed) {
    UncertainCheck uncertain;
    if (uncertain_) {
      // Captures user_sub by reference; it is called only within compose_extractive_answer below.
      uncertain = [&](const EvidenceUnit& unit) {
        return unit.source_type == "document" && unit.page > 0 &&
               uncertain_(user_sub, unit.document_id, unit.page, unit.text);
      };
    }
    composed = compose_extractive_answer(evidence, request.system_tag, uncertain);
  }
  if (unread_) {
    const std::vector<std::string> unread = unread_(user_sub);
    // Appended before storing, so the history keeps the note with the reply.
    if (!unread.empty()) composed->reply += "\n\n" + unread_note(unread);
  }

  // The reply names the id this call returns, not the one in the request.
  const std::string session_id =
      history_.append_exchange(user_sub, request.session_id, session_title(request.message),
                               request.message, composed->reply, composed->references);
  return {
      {"session_id", session_id}, {"reply", composed->reply}, {"references", composed->references}};
}

void add_chat_routes(Router& router, const ChatService& service, RecordDescriber describe) {
  // The service is captured by reference and must outlive the router.
  router.add("POST", "/chat/", Access::user, [&service, describe](const Request& request) {
    auto answer = service.answer(request.user_sub, parse_chat_request(request.body));
    // Runs after the exchange has been stored.
    describe_records(describe, request.user_sub, answer);
    return Response::json(answer);
  });
}

}  // namespace keelory::server::chat
