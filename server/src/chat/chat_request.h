#pragma once

#include <optional>
#include <string>

namespace keelory::server::chat {

enum class AnswerMode { online, offline };

// A validated POST /chat/ body.
struct ChatRequest {
  std::string message;                    // as typed
  std::optional<std::string> system_tag;  // one of the five tags, or none
  AnswerMode mode = AnswerMode::offline;
  std::optional<std::string> session_id;  // none: a new conversation
};

// Parses and checks the body; throws HttpError 422 with a detail naming the
// field for anything malformed (including a body that is not JSON).
ChatRequest parse_chat_request(const std::string& body);

// The title of a conversation, from its first question.
std::string session_title(const std::string& first_question);

}  // namespace keelory::server::chat
