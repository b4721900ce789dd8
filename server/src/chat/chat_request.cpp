/*
 * Checks a POST /chat/ body field by field and turns it into a ChatRequest, and builds a
 * conversation's title from its first question. Every failure throws a 422 whose detail starts
 * with the field's name. A body that is not JSON gets the same 422 as a body of the wrong shape,
 * except for 413, which passes through.
 */
#include "chat/chat_request.h"

#include <nlohmann/json.hpp>

#include "core/http_error.h"
#include "core/text.h"
#include "documents/system_tags.h"
#include "http/json_body.h"

namespace keelory::server::chat {
namespace {

// Compared with size(), so the limit counts UTF-8 bytes, and a message of multibyte characters
// reaches it sooner.
constexpr size_t kMaxMessageBytes = 20000;
constexpr size_t kMaxTitleChars = 60;

// Cuts at a character boundary (never inside a UTF-8 sequence).
std::string cut_utf8(const std::string& text, size_t max_chars) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes are 10xxxxxx, so only lead bytes are counted; "é" (C3 A9) counts as one
    // character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Reached at the lead byte of character max_chars + 1, so the cut keeps exactly max_chars
      // whole characters.
      if (chars == max_chars) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace

ChatRequest parse_chat_request(const std::string& body) {
  nlohmann::json json;
  try {
    json = parse_json_body(body);
  } catch (const HttpError& failure) {
    // Any other parse failure is swallowed; json stays null, and the is_object check below turns
    // it into a 422.
    if (failure.status() == 413) throw;  // else answered as any body of the wrong shape
  }
  if (!json.is_object()) {
    throw unprocessable(
        "The body must be a JSON object with message, system_tag, mode and session_id");
  }
  ChatRequest request;

  // A message of only spaces is rejected, but the message is stored untrimmed.
  if (!json.contains("message") || !json["message"].is_string() ||
      trim(json["message"].get<std::string>()).empty()) {
    throw unprocessable("message: must be a non-empty text");
  }
  request.message = json["message"].get<std::string>();
  if (request.message.size() > kMaxMessageBytes) {
    throw unprocessable("message: must be at most 20000 characters");
  }

  if (json.contains("system_tag") && !json["system_tag"].is_null()) {
    if (!json["system_tag"].is_string() || !is_system_tag(json["system_tag"].get<std::string>())) {
      throw unprocessable("system_tag: must be null or one of " + system_tag_choices());
    }
    request.system_tag = json["system_tag"].get<std::string>();
  }

  // A missing mode yields a null json, which equals neither string, so mode is required.
  const auto mode = json.value("mode", nlohmann::json());
  if (mode == "online") {
    request.mode = AnswerMode::online;
  } else if (mode == "offline") {
    request.mode = AnswerMode::offline;
  } else {
    throw unprocessable("mode: must be \"online\" or \"offline\"");
  }

  if (json.contains("session_id") && !json["session_id"].is_null()) {
    if (!json["session_id"].is_string()) throw unprocessable("session_id: must be null or a text");
    std::string id = json["session_id"].get<std::string>();
    // An empty id counts as no session, which means a new conversation.
    if (!id.empty()) request.session_id = std::move(id);
  }
  return request;
}

std::string session_title(const std::string& first_question) {
  const std::string collapsed = collapse_spaces(first_question);
  std::string title = cut_utf8(collapsed, kMaxTitleChars);
  // The suffix is added only when the text was cut. A 70-character question becomes 60 characters,
  // with any trailing spaces dropped, followed by "…".
  if (title.size() < collapsed.size()) {
    while (!title.empty() && title.back() == ' ') title.pop_back();
    title += "\xE2\x80\xA6";  // …
  }
  return title;
}

}  // namespace keelory::server::chat
