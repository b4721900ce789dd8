/*
 * Serves a document's indexed text page by page as JSON: after checking that the user has the
 * document, it turns ChunkIndex::page_texts into a list of page numbers and texts.
 */
#include "search/page_text_routes.h"

#include <nlohmann/json.hpp>

#include "core/http_error.h"

namespace keelory::server::search {

void add_page_text_routes(Router& router, const DocumentStore& documents, const ChunkIndex& index) {
  router.add("GET", "/documents/{id}/text", Access::user,
             [&documents, &index](const Request& request) {
               const std::int64_t id = request.id_param("id");
               // Checked first, so a missing document gets 404, while a document with nothing
               // indexed gets an empty "pages" list.
               if (!documents.find(request.user_sub, id)) throw not_found("Document not found");
               auto pages = nlohmann::json::array();
               for (const auto& page : index.page_texts(request.user_sub, id)) {
                 pages.push_back({{"page", page.number}, {"text", page.text}});
               }
               return Response::json({{"pages", pages}});
             });
}

}  // namespace keelory::server::search
