/*
 * Adds four routes over ChatHistoryStore. Each is limited to logged-in users and passes
 * request.user_sub into the store, so a user only ever lists, reads or deletes their own sessions.
 * The session list is built as a JSON array of id, title and start time, then handed to
 * describe_records before it is returned. Reading or deleting a session the store does not find
 * for that user answers "Chat session not found".
 */
#include "chathistory/chat_history_routes.h"

#include "core/http_error.h"

namespace keelory::server {

void add_chat_history_routes(Router& router, ChatHistoryStore& store, RecordDescriber describe) {
  router.add("GET", "/chat/history/sessions/", Access::user,
             [&store, describe](const Request& request) {
               auto list = nlohmann::json::array();
               for (const auto& session : store.sessions(request.user_sub)) {
                 list.push_back({{"session_id", session.session_id},
                                 {"title", session.title},
                                 {"start_time", session.start_time}});
               }
               describe_records(describe, request.user_sub, list);
               return Response::json(list);
             });
  router.add("GET", "/chat/history/{session_id}", Access::user, [&store](const Request& request) {
    const auto exchanges = store.exchanges(request.user_sub, request.param("session_id"));
    // The store returns no value both for a session that does not exist and for another user's
    // session, so the two cases look alike to the caller.
    if (!exchanges) throw not_found("Chat session not found");
    auto list = nlohmann::json::array();
    for (const auto& exchange : *exchanges) {
      list.push_back({{"message", exchange.message},
                      {"reply", exchange.reply},
                      {"references", exchange.references},
                      {"timestamp", exchange.timestamp}});
    }
    return Response::json(list);
  });
  router.add("DELETE", "/chat/history/{session_id}", Access::user,
             [&store](const Request& request) {
               // delete_session reports false when no row matched this id for this user.
               if (!store.delete_session(request.user_sub, request.param("session_id"))) {
                 throw not_found("Chat session not found");
               }
               return Response::json({{"detail", "Chat session deleted"}});
             });
  router.add("DELETE", "/settings/chat-history", Access::user, [&store](const Request& request) {
    // Clearing succeeds even when the user has no sessions, since delete_all reports nothing back.
    store.delete_all(request.user_sub);
    return Response::json({{"detail", "Chat history cleared"}});
  });
}

}  // namespace keelory::server
