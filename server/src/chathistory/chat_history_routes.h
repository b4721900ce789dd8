#pragma once

#include "chathistory/chat_history_store.h"
#include "http/router.h"

namespace keelory::server {

// GET /chat/history/sessions/, GET and DELETE /chat/history/{session_id},
// DELETE /settings/chat-history.
void add_chat_history_routes(Router& router, ChatHistoryStore& store);

}  // namespace keelory::server
