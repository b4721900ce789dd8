/*
 * Merges the best-first passage lists of several retrievers into one list by reciprocal rank
 * fusion. FusedRetriever sends the same query to each part and hands the lists to fuse_rankings,
 * which keys passages by chunk id and adds up rank shares.
 */
#include "search/retriever.h"

#include <algorithm>
#include <map>

namespace keelory::server::search {

std::vector<Passage> fuse_rankings(const std::vector<std::vector<Passage>>& rankings, int limit,
                                   double k) {
  std::map<std::int64_t, Passage> fused;
  for (const auto& ranking : rankings) {
    for (size_t rank = 0; rank < ranking.size(); ++rank) {
      // Rank is zero-based here, so with the default k = 60 the first passage gets 1/61 and the
      // second gets 1/62.
      const double share = 1.0 / (k + static_cast<double>(rank + 1));
      // The first time a chunk appears, its passage is copied from that ranking, and every later
      // field but score comes from it; later sightings only add their share.
      auto [it, inserted] = fused.try_emplace(ranking[rank].chunk_id, ranking[rank]);
      it->second.score = inserted ? share : it->second.score + share;
    }
  }
  std::vector<Passage> out;
  for (auto& [id, passage] : fused) out.push_back(std::move(passage));
  // The map yields ascending chunk ids and the sort is stable, so passages with equal scores keep
  // the lower chunk id first.
  std::stable_sort(out.begin(), out.end(),
                   [](const Passage& a, const Passage& b) { return a.score > b.score; });
  // A negative limit keeps every fused passage.
  if (limit >= 0 && out.size() > static_cast<size_t>(limit)) out.resize(static_cast<size_t>(limit));
  return out;
}

std::vector<Passage> FusedRetriever::retrieve(const RetrievalQuery& query) const {
  std::vector<std::vector<Passage>> rankings;
  // The parts are borrowed pointers, asked in order; each part's own limit bounds its list.
  for (const Retriever* part : parts_) rankings.push_back(part->retrieve(query));
  return fuse_rankings(rankings, query.limit);
}

}  // namespace keelory::server::search
