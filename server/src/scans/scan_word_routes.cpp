/*
 * Registers the route that serves a scanned page's recognised words, after checking the document
 * against the caller's own.
 */
#include "scans/scan_word_routes.h"

#include <nlohmann/json.hpp>

#include "core/http_error.h"
#include "docs/ocr_engine.h"

namespace keelory::server::scans {

void add_scan_word_routes(Router& router, const DocumentStore& documents, const ScanWords& words) {
  router.add(
      "GET", "/documents/{id}/pages/{page}/words", Access::user,
      [&documents, &words](const Request& request) {
        const std::int64_t id = request.id_param("id");
        const std::int64_t page = request.id_param("page");
        // The document must be the caller's, so another user's id answers 404 before any words are
        // read.
        if (!documents.find(request.user_sub, id)) throw not_found("Document not found");
        auto list = nlohmann::json::array();
        // Pages above 100000 answer an empty list without a lookup.
        if (page <= 100000) {
          for (const auto& word : words.words(request.user_sub, id, static_cast<int>(page))) {
            list.push_back({{"text", word.text},
                            {"confidence", word.confidence},
                            {"uncertain", word.confidence < docs::kUncertainBelow},
                            {"x", word.x},
                            {"y", word.y},
                            {"width", word.width},
                            {"height", word.height}});
          }
        }
        return Response::json({{"page", page}, {"words", list}});
      });
}

}  // namespace keelory::server::scans
