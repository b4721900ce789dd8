/*
 * Serves the cloud's end of a sync from the data folder's database. changes_since reads each sync
 * kind's rows and the tombstones newer than a revision, then merges them into one list in revision
 * order. apply_push takes one desktop change. A record's push compares the cloud's current
 * revision with the revision the change was based on, and writes inside one transaction. A
 * document's push is taken in turn per user, and a first push without bytes is answered
 * "needs_file" so that the desktop sends them.
 */
#include "sync/cloud_feed.h"

#include <algorithm>

#include "sync/document_copies.h"
#include "sync/read_snapshot.h"
#include "sync/sync_rows.h"
#include "sync/tombstones.h"

namespace keelory::server::sync {
namespace {

// Comparing what a push sends with what the cloud keeps: the same content is
// no conflict (a push whose answer was lost, sent again).
bool same_content(const Change& a, const Change& b) {
  // A deletion matches only another deletion, never any content.
  if (a.deleted || b.deleted) return a.deleted == b.deleted;
  auto left = a.data;
  auto right = b.data;
  // These two fields are set by the server, so they are left out of the comparison: {"name": "x"}
  // matches the kept {"name": "x", "size_bytes": 10}.
  for (const char* server_own : {"cloud_id", "size_bytes"}) {
    left.erase(server_own);
    right.erase(server_own);
  }
  return left == right;
}

}  // namespace

CloudFeed::Feed CloudFeed::changes_since(const std::string& user_sub, std::int64_t since,
                                         std::size_t limit) const {
  auto db = folder_.connect();
  const ReadSnapshot snapshot(db);
  Feed feed;
  bool source_full = false;
  // Each source is read up to `limit` rows of its own, so the merged list can hold more than
  // `limit` before it is cut.
  for (const auto& kind : sync_kinds()) {
    auto query = db.prepare("SELECT " + std::string(kind.row_column) + ", sync_id, revision FROM " +
                            table_of(kind) +
                            " WHERE user_sub = ?1 AND revision > ?2 ORDER BY revision LIMIT ?3");
    query.bind(1, user_sub).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
    std::size_t count = 0;
    while (query.step()) {
      ++count;
      feed.changes.push_back(
          change_of_row(db, kind, user_sub, query.integer(0), query.text(1), query.integer(2)));
    }
    // A source that filled its limit may hold more rows, so the feed reports that there is more.
    source_full = source_full || count == limit;
  }
  auto tombstones = db.prepare(
      "SELECT kind, sync_id, revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND revision > ?2 ORDER BY revision LIMIT ?3");
  tombstones.bind(1, user_sub).bind(2, since).bind(3, static_cast<std::int64_t>(limit));
  std::size_t count = 0;
  while (tombstones.step()) {
    ++count;
    feed.changes.push_back(
        {tombstones.text(0), tombstones.text(1), tombstones.integer(2), true, {}});
  }
  source_full = source_full || count == limit;
  std::sort(feed.changes.begin(), feed.changes.end(),
            [](const Change& a, const Change& b) { return a.revision < b.revision; });
  // Keeping only the lowest revisions leaves no gap. With limit 2, rows 5 and 6 of one kind (which
  // filled its limit) and row 7 of another give 5 and 6 with next 6. Row 7 is read again next
  // time, because only revisions above 6 are asked for.
  if (feed.changes.size() > limit) feed.changes.resize(limit);
  feed.more = source_full;
  // With nothing new, the caller asks again from the same revision.
  feed.next = feed.changes.empty() ? since : feed.changes.back().revision;
  return feed;
}

CloudFeed::PushResult CloudFeed::apply_push(const std::string& user_sub, const Change& change,
                                            const std::string* file_bytes) {
  const auto& kind = kind_named(change.kind);
  auto db = folder_.connect();
  if (kind.has_file) {
    // Documents never change once stored: they are added or deleted. Their
    // file is stored apart from the row, so a push of one takes its turn
    // with the user's others (a record's push below is one transaction,
    // which every instance already takes in turn).
    const auto turn = document_pushes_.hold(user_sub);
    const auto row = find_row(db, kind, user_sub, change.sync_id);
    if (change.deleted) {
      // Deleting a document that is already gone is still answered as applied.
      if (row) documents_.remove(user_sub, row->rowid);
      return {"applied", tombstone_revision(db, user_sub, change.kind, change.sync_id), {}};
    }
    // A document already here is a resent push: it is applied at its stored revision, and no bytes
    // are needed.
    if (row) return {"applied", row->revision, {}};
    // Deleted in the cloud after the revision the desktop based its change on: the deletion wins
    // and is returned as the current state.
    if (const auto tombstone = find_tombstone(db, user_sub, change.kind, change.sync_id);
        tombstone && tombstone->revision > change.revision) {
      return {"conflict", tombstone->revision,
              Change{change.kind, change.sync_id, tombstone->revision, true, {}}};
    }
    if (file_bytes == nullptr) return {"needs_file", 0, {}};
    const auto stored = store_copy(
        db, documents_, document_from_change(user_sub, change, *file_bytes), *file_bytes);
    // Adding the document again ends its tombstone, so the feed no longer sends the deletion.
    drop_tombstone(db, user_sub, change.kind, change.sync_id);
    return {"applied", row_revision(db, kind, stored.id), {}};
  }

  Transaction transaction(db);
  const auto current = current_change(db, kind, user_sub, change.sync_id);
  // An equal revision is no conflict, since the desktop based its change on what the cloud keeps.
  // Example: a push based on 10 was applied as 11, but its answer was lost. Sent again, 11 > 10,
  // and the same content makes it applied at 11.
  if (current && current->revision > change.revision) {
    if (same_content(*current, change)) return {"applied", current->revision, {}};
    return {"conflict", current->revision, current};
  }
  std::int64_t revision = 0;
  if (change.deleted) {
    if (const auto row = find_row(db, kind, user_sub, change.sync_id)) {
      delete_row(db, kind, row->rowid);
    }
    revision = tombstone_revision(db, user_sub, change.kind, change.sync_id);
  } else {
    const auto rowid = write_row(db, kind, user_sub, change.sync_id, change.data);
    drop_tombstone(db, user_sub, change.kind, change.sync_id);
    revision = row_revision(db, kind, rowid);
  }
  // The check and the write are committed together; the conflict returns above come before any
  // write.
  transaction.commit();
  return {"applied", revision, {}};
}

}  // namespace keelory::server::sync
