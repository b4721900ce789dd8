#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "store/data_folder.h"
#include "store/migrations.h"

namespace keelory::server {

struct ChatSessionSummary {
  std::string session_id;
  std::string title;
  std::string start_time;  // ISO 8601 UTC
};

struct ChatExchangeEntry {
  std::string message;
  std::string reply;
  nlohmann::json references = nlohmann::json::array();  // list of ChatReference
  std::string timestamp;                                // ISO 8601 UTC
};

// Conversations and their exchanges, per user. The assistant writes here
// with append_exchange; the history endpoints read and delete.
class ChatHistoryStore {
 public:
  explicit ChatHistoryStore(DataFolder& folder) : folder_(folder) {}

  // Appends one question and its answer. With no `session_id` (or an empty
  // one) a new session is made, titled `title_if_new`, and its new id is
  // returned; otherwise the exchange joins that session of this user and its
  // id is returned. A `session_id` that this user does not own throws
  // a Failure, not_found ("Chat session not found"). `references` must be a JSON
  // array (of ChatReference objects).
  std::string append_exchange(const std::string& user_sub,
                              const std::optional<std::string>& session_id,
                              const std::string& title_if_new, const std::string& message,
                              const std::string& reply, const nlohmann::json& references);

  // The user's sessions, most recent activity first.
  std::vector<ChatSessionSummary> sessions(const std::string& user_sub) const;
  // The session's exchanges, oldest first; nullopt when the user has no such
  // session.
  std::optional<std::vector<ChatExchangeEntry>> exchanges(const std::string& user_sub,
                                                          const std::string& session_id) const;
  bool delete_session(const std::string& user_sub, const std::string& session_id);
  void delete_all(const std::string& user_sub);
  // Bytes of the user's stored questions, answers and references.
  std::int64_t size_bytes(const std::string& user_sub) const;

 private:
  DataFolder& folder_;
};

std::vector<Migration> chat_history_migrations();

}  // namespace keelory::server
