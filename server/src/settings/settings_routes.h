#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "chathistory/chat_history_store.h"
#include "documents/document_store.h"
#include "http/router.h"
#include "settings/settings_store.h"

namespace keelory::server {

// What GET /settings/system-info reports about this server.
struct SystemDescription {
  std::string app_name = "Keelory AI";
  std::string environment;        // "local" or "cloud"
  std::string retrieval_backend;  // how answers find passages
  std::string sync_provider;
  std::string platform;  // operating system and machine
  bool language_model = false;       // whether answers may be written by a language model
  std::size_t max_upload_bytes = 0;  // the largest file an upload may carry
};

// GET and PUT /settings/, GET /settings/storage, GET /settings/system-info.
void add_settings_routes(Router& router, SettingsStore& settings, const DocumentStore& documents,
                         const ChatHistoryStore& chats, SystemDescription system);

}  // namespace keelory::server
