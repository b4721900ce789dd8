#pragma once

#include "chathistory/chat_history_store.h"
#include "http/record_describer.h"
#include "http/router.h"

namespace keelory::server {

// GET /chat/history/sessions/, GET and DELETE /chat/history/{session_id},
// DELETE /settings/chat-history. The session list goes through `describe`.
void add_chat_history_routes(Router& router, ChatHistoryStore& store,
                             RecordDescriber describe = {});

}  // namespace keelory::server
