/*
 * Registers the user-access settings endpoints: reading the user's settings, merging changes into
 * them, reporting storage used, and describing the server. Settings go through SettingsStore,
 * storage sums come from the chat and document stores, and the system description is reported as
 * given.
 */
#include "settings/settings_routes.h"

#include "settings/storage_size.h"

namespace keelory::server {

void add_settings_routes(Router& router, SettingsStore& settings, const DocumentStore& documents,
                         const ChatHistoryStore& chats, SystemDescription system) {
  router.add("GET", "/settings/", Access::user, [&settings](const Request& request) {
    // The answer always holds every known setting: defaults filled in under what the user saved.
    return Response::json(settings.get(request.user_sub));
  });
  router.add("PUT", "/settings/", Access::user, [&settings](const Request& request) {
    // merge validates the body and throws on a bad value before anything is written.
    return Response::json(settings.merge(request.user_sub, request.json_body()));
  });
  router.add("GET", "/settings/storage", Access::user,
             [&documents, &chats](const Request& request) {
               // Each size is sent twice, as format_megabytes text for display and as a raw byte
               // count; the total is the sum of chat history and documents.
               const auto chat_bytes = chats.size_bytes(request.user_sub);
               const auto document_bytes = documents.total_bytes(request.user_sub);
               const auto total = chat_bytes + document_bytes;
               return Response::json({{"chat_history_size", format_megabytes(chat_bytes)},
                                      {"chat_history_bytes", chat_bytes},
                                      {"documents_size", format_megabytes(document_bytes)},
                                      {"documents_bytes", document_bytes},
                                      {"total_storage", format_megabytes(total)},
                                      {"total_storage_bytes", total}});
             });
  // `system` is captured by copy, so this endpoint reports the description as it was when the
  // route was added.
  router.add("GET", "/settings/system-info", Access::user, [system](const Request&) {
    return Response::json({{"app_name", system.app_name},
                           {"environment", system.environment},
                           {"retrieval_backend", system.retrieval_backend},
                           {"sync_provider", system.sync_provider},
                           {"platform", system.platform},
                           {"language_model", system.language_model},
                           {"max_upload_bytes", system.max_upload_bytes}});
  });
}

}  // namespace keelory::server
