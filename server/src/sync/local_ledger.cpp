/*
 * Runs this computer's end of a sync against its own database. pending lists rows edited since
 * their last sync, plus tombstones of records the cloud had, each with the cloud revision it was
 * based on; mark_pushed records what the cloud took. apply_from_cloud and resolve_conflict take
 * the cloud's version of a record. Where both sides changed, the local version is kept as a new
 * record, except for kinds with a single_id. Documents are only added or removed, through the
 * DocumentStore, and are noted as copies so that is_copy can tell them apart.
 */
#include "sync/local_ledger.h"

#include "sync/document_copies.h"
#include "sync/sync_rows.h"
#include "sync/tombstones.h"

namespace keelory::server::sync {

std::vector<LocalLedger::Pending> LocalLedger::pending(const std::string& user_sub) const {
  auto db = folder_.connect();
  // Deletions of records the cloud never had need not travel.
  db.prepare("DELETE FROM sync_tombstones WHERE user_sub = ?1 AND cloud_revision IS NULL")
      .bind(1, user_sub)
      .run();
  std::vector<Pending> pending;
  for (const auto& kind : sync_kinds()) {
    // A row is pending when it was never synced or was edited after its synced revision. Its
    // change carries the cloud revision as its base, or 0 when the cloud never had it:
    // cloud_revision 12, revision 30 and synced_revision 28 give a pending change based on 12.
    auto query = db.prepare("SELECT " + std::string(kind.row_column) +
                            ", sync_id, revision, cloud_revision FROM " + table_of(kind) +
                            " WHERE user_sub = ?1 AND (synced_revision IS NULL"
                            " OR revision > synced_revision) ORDER BY revision");
    query.bind(1, user_sub);
    while (query.step()) {
      const auto rowid = query.integer(0);
      Pending item;
      item.change = change_of_row(db, kind, user_sub, rowid, query.text(1),
                                  query.optional_integer(3).value_or(0));
      item.local_revision = query.integer(2);
      // Other kinds keep document_id at 0.
      if (kind.has_file) item.document_id = rowid;
      pending.push_back(std::move(item));
    }
  }
  auto tombstones = db.prepare(
      "SELECT kind, sync_id, revision, cloud_revision FROM sync_tombstones"
      " WHERE user_sub = ?1 AND cloud_revision IS NOT NULL ORDER BY revision");
  tombstones.bind(1, user_sub);
  while (tombstones.step()) {
    Pending item;
    // The change's revision is the cloud revision the deletion was based on. The tombstone's own
    // revision is kept as local_revision for mark_pushed.
    item.change = {tombstones.text(0), tombstones.text(1), tombstones.integer(3), true, {}};
    item.local_revision = tombstones.integer(2);
    pending.push_back(std::move(item));
  }
  return pending;
}

void LocalLedger::mark_pushed(const std::string& user_sub, const Pending& sent,
                              std::int64_t cloud_revision) {
  const auto& kind = kind_named(sent.change.kind);
  auto db = folder_.connect();
  if (sent.change.deleted) {
    // Only the tombstone with the revision that was sent is removed; one whose revision moved on
    // since is still sent.
    db.prepare(
          "DELETE FROM sync_tombstones WHERE user_sub = ?1 AND kind = ?2 AND sync_id = ?3"
          " AND revision = ?4")
        .bind(1, user_sub)
        .bind(2, sent.change.kind)
        .bind(3, sent.change.sync_id)
        .bind(4, sent.local_revision)
        .run();
    return;
  }
  // A change made while the push was under way stays to be sent.
  db.prepare("UPDATE " + table_of(kind) +
             " SET synced_revision = ?3, cloud_revision = ?4 WHERE user_sub = ?1 AND sync_id = ?2")
      .bind(1, user_sub)
      .bind(2, sent.change.sync_id)
      .bind(3, sent.local_revision)
      .bind(4, cloud_revision)
      .run();
}

std::optional<nlohmann::json> LocalLedger::resolve_conflict(const std::string& user_sub,
                                                            const Pending& local,
                                                            const Change& current) {
  const auto& kind = kind_named(local.change.kind);
  // Kinds with a single_id keep one record per user, and no copy is made of them.
  const bool single = !kind.single_id.empty();
  auto db = folder_.connect();
  Transaction transaction(db);
  std::string copy_id;
  // A local deletion leaves no copy; the cloud's version simply returns.
  if (!local.change.deleted && !single) {
    // The local version lives on as a new record, to be sent next.
    const auto copy = write_row(db, kind, user_sub, "", local.change.data, local.change.sync_id);
    // The copy's new sync_id is read back by its row id for the conflict description.
    auto query = db.prepare("SELECT sync_id FROM " + table_of(kind) + " WHERE " +
                            std::string(kind.row_column) + " = ?1");
    query.bind(1, copy);
    if (query.step()) copy_id = query.text(0);
  }
  const auto row = find_row(db, kind, user_sub, current.sync_id);
  // Deleting here drops the tombstone too, so the deletion is not sent again.
  if (current.deleted) {
    if (row) delete_row(db, kind, row->rowid);
    drop_tombstone(db, user_sub, current.kind, current.sync_id);
  } else {
    write_row(db, kind, user_sub, current.sync_id, current.data);
    drop_tombstone(db, user_sub, current.kind, current.sync_id);
    // Marked synced at the cloud's revision, the record leaves the pending list, and a feed entry
    // at that revision is later skipped.
    mark_synced(db, kind, user_sub, current.sync_id, current.revision);
  }
  transaction.commit();
  if (single) return std::nullopt;
  return conflict_description(current, copy_id);
}

LocalLedger::Effect LocalLedger::apply_from_cloud(
    const std::string& user_sub, const Change& change,
    const std::function<std::string(const Change&)>& fetch_file, nlohmann::json& conflicts) {
  const auto& kind = kind_named(change.kind);
  auto db = folder_.connect();
  const auto row = find_row(db, kind, user_sub, change.sync_id);
  // Cloud revisions at or below what this row already knows are skipped. This covers this
  // computer's own push coming back in the feed: pushed as 11, fed as 11, unchanged.
  if (row && row->cloud_revision && change.revision <= *row->cloud_revision) {
    return Effect::unchanged;
  }

  // Document changes are applied without the transaction that records take.
  if (kind.has_file) {
    if (change.deleted) {
      if (!row) return Effect::unchanged;
      documents_.remove(user_sub, row->rowid);
      drop_tombstone(db, user_sub, change.kind, change.sync_id);
      return Effect::applied;
    }
    // A document never changes, so one already here only takes the cloud's revision.
    if (row) {
      mark_synced(db, kind, user_sub, change.sync_id, change.revision);
      return Effect::unchanged;
    }
    if (find_tombstone(db, user_sub, change.kind, change.sync_id)) {
      return Effect::unchanged;  // deleted here; the deletion is on its way to the cloud
    }
    // Errors from the download or from an unreadable file propagate, and nothing is marked synced
    // then.
    const std::string bytes = fetch_file(change);
    store_copy(db, documents_, document_from_change(user_sub, change, bytes), bytes);
    mark_synced(db, kind, user_sub, change.sync_id, change.revision);
    return Effect::applied;
  }

  Transaction transaction(db);
  Effect effect = Effect::applied;
  // The empty branch leaves the effect as applied; the write below overwrites the local record.
  if (row && row->changed_here() && !kind.single_id.empty()) {
    // The user's one record of its kind: the cloud's version wins.
  } else if (row && row->changed_here()) {
    // Changed on both sides since the last run: the cloud's version wins the
    // record, this computer's is kept as a copy.
    const auto local = read_data(db, kind, user_sub, row->rowid);
    // The local data is saved as a new record before the cloud's version overwrites it.
    const auto copy = write_row(db, kind, user_sub, "", local, change.sync_id);
    auto query = db.prepare("SELECT sync_id FROM " + table_of(kind) + " WHERE " +
                            std::string(kind.row_column) + " = ?1");
    query.bind(1, copy);
    conflicts.push_back(conflict_description(change, query.step() ? query.text(0) : ""));
    effect = Effect::conflict;
  } else if (!row && find_tombstone(db, user_sub, change.kind, change.sync_id)) {
    // Deleted here, changed in the cloud: the cloud's version comes back.
    conflicts.push_back(conflict_description(change, ""));
    effect = Effect::conflict;
  }
  // A deletion of a record that is not here changes nothing, unless a conflict was recorded above.
  if (change.deleted) {
    if (row)
      delete_row(db, kind, row->rowid);
    else if (effect == Effect::applied)
      effect = Effect::unchanged;
  } else {
    write_row(db, kind, user_sub, change.sync_id, change.data);
    mark_synced(db, kind, user_sub, change.sync_id, change.revision);
  }
  // Dropped in every case, so no local deletion is sent after the cloud's version was taken.
  drop_tombstone(db, user_sub, change.kind, change.sync_id);
  transaction.commit();
  return effect;
}

bool LocalLedger::has_document(const std::string& user_sub, const std::string& sync_id) const {
  auto db = folder_.connect();
  return rowid_of(db, "documents", user_sub, sync_id).has_value();
}

void LocalLedger::store_pulled_document(const std::string& user_sub, const Change& change,
                                        std::string_view bytes, std::int64_t cloud_revision) {
  auto db = folder_.connect();
  store_copy(db, documents_, document_from_change(user_sub, change, bytes), bytes);
  // Marked synced at the given cloud revision, not at the change's.
  mark_synced(db, kind_named("documents"), user_sub, change.sync_id, cloud_revision);
}

bool LocalLedger::is_copy(const std::string& user_sub, std::int64_t document_id) const {
  auto db = folder_.connect();
  // Matches only when a copy was noted under the document's sync_id; a document without a sync_id
  // never matches.
  auto query = db.prepare(
      "SELECT 1 FROM documents JOIN sync_document_copies AS copies"
      " ON copies.user_sub = documents.user_sub AND copies.sync_id = documents.sync_id"
      " WHERE documents.user_sub = ?1 AND documents.id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  return query.step();
}

std::optional<std::pair<StoredDocument, std::string>> LocalLedger::local_document(
    const std::string& user_sub, std::int64_t document_id) const {
  auto document = documents_.find(user_sub, document_id);
  if (!document) return std::nullopt;
  // The whole file is read into memory.
  std::string bytes = documents_.read_bytes(*document);
  return std::make_pair(std::move(*document), std::move(bytes));
}

std::optional<std::pair<std::string, std::int64_t>> LocalLedger::document_identity(
    const std::string& user_sub, std::int64_t document_id) const {
  auto db = folder_.connect();
  auto query =
      db.prepare("SELECT sync_id, revision FROM documents WHERE user_sub = ?1 AND id = ?2");
  query.bind(1, user_sub).bind(2, document_id);
  // No row, or a document never given a sync identity, gives nothing.
  if (!query.step() || query.is_null(0)) return std::nullopt;
  return std::make_pair(query.text(0), query.integer(1));
}

std::map<std::int64_t, std::pair<std::string, std::int64_t>> LocalLedger::document_identities(
    const std::string& user_sub) const {
  auto db = folder_.connect();
  auto query = db.prepare(
      "SELECT id, sync_id, revision FROM documents WHERE user_sub = ?1 AND sync_id IS NOT NULL");
  query.bind(1, user_sub);
  std::map<std::int64_t, std::pair<std::string, std::int64_t>> identities;
  while (query.step())
    identities.emplace(query.integer(0), std::make_pair(query.text(1), query.integer(2)));
  return identities;
}

}  // namespace keelory::server::sync
