/*
 * Runs one user's sync with the cloud and turns it into a recorded status. Run pushes the pending
 * local changes first, then pulls the cloud's feed page by page, applying each record through
 * LocalLedger and moving the stored cursor after every page. Every outcome is counted in a Tally,
 * which SyncRunner::run turns into the status JSON kept by RunState. A CloudError anywhere ends
 * the run: a "failed" status with the counts so far is recorded, and the error becomes an
 * HttpError 502. Records whose file could not be downloaded are kept as retries and applied again
 * at the end of later pulls.
 */
#include "sync/sync_runner.h"

#include <set>
#include <utility>

#include "core/failure.h"
#include "core/http_error.h"
#include "core/server_log.h"
#include "core/time_text.h"
#include "sync/cloud_client.h"

namespace keelory::server::sync {
namespace {

constexpr const char* kProvider = "keelory-cloud";
// At most this many records go in one push request.
constexpr std::size_t kPushBatch = 100;
// Sent as the feed's limit, so one page asks for up to 200 changes.
constexpr int kFeedPage = 200;

// What a run moved and met, for its status.
struct Tally {
  int pushed = 0;
  int pulled = 0;
  int files = 0;
  int invoices = 0;
  nlohmann::json conflicts = nlohmann::json::array();
  std::vector<std::string> errors;

  // Only documents that are not deletions count as files, and those whose source is "maintenance"
  // count as invoices as well; a deleted document counts as neither.
  void count_file(const Change& change) {
    if (change.kind != "documents" || change.deleted) return;
    ++files;
    if (change.data.value("source", "") == "maintenance") ++invoices;
  }
};

// An unreadable answer is a CloudError, so it ends the whole run just as an unreachable cloud
// does.
CloudError unreadable() {
  return CloudError(0, "The cloud service sent an answer that could not be read.");
}

// A value that is not an integer, such as 5.5 or "5", is refused just like a missing field.
std::int64_t integer_field(const nlohmann::json& json, const char* name) {
  if (!json.is_object() || !json.contains(name) || !json[name].is_number_integer()) {
    throw unreadable();
  }
  return json[name].get<std::int64_t>();
}

class Run {
 public:
  Run(LocalLedger& ledger, RunState& state, const CloudClient& client,
      const std::string& user_sub, std::size_t max_file_bytes)
      : ledger_(ledger),
        state_(state),
        client_(client),
        user_sub_(user_sub),
        max_file_bytes_(max_file_bytes) {}

  // Each live document goes in its own request; all other records, document deletions included,
  // are gathered into batches. For example, 250 such records go as 100, 100 and 50. The last,
  // possibly empty, batch is sent after the loop, and send skips it when it is empty.
  void push() {
    std::vector<LocalLedger::Pending> batch;
    for (auto& item : ledger_.pending(user_sub_)) {
      if (item.change.kind == "documents" && !item.change.deleted) {
        send({item});
      } else {
        batch.push_back(std::move(item));
        if (batch.size() == kPushBatch) {
          send(batch);
          batch.clear();
        }
      }
    }
    send(batch);
  }

  void pull() {
    std::int64_t cursor = state_.cloud_cursor(user_sub_);
    for (;;) {
      const auto feed = client_.get_json("/sync/changes?since=" + std::to_string(cursor) +
                                         "&limit=" + std::to_string(kFeedPage));
      // A malformed page fails the run, but pages taken before it keep their cursor.
      if (!feed.is_object() || !feed.contains("changes") || !feed["changes"].is_array() ||
          !feed.contains("more") || !feed["more"].is_boolean()) {
        throw unreadable();
      }
      const std::int64_t next = integer_field(feed, "next");
      for (const auto& item : feed["changes"]) take(item);
      // Taken changes stay taken: a run cut short goes on from here.
      state_.set_cloud_cursor(user_sub_, next);
      // The loop stops when the cloud says there is nothing more, or when next does not move past
      // the cursor, so a feed that repeats itself cannot loop forever.
      if (!feed["more"].get<bool>() || next <= cursor) break;
      cursor = next;
    }
    // Those whose file could not be fetched by an earlier run, unless this
    // run's feed brought the record (which replaced or dropped them).
    for (const auto& change : state_.retries(user_sub_)) {
      if (!taken_.contains({change.kind, change.sync_id})) apply(change);
    }
  }

  Tally& tally() { return tally_; }

 private:
  // The answer must hold exactly one result per item, in the same order: result i settles
  // items[i], and any other count makes the whole answer unreadable.
  void send(const std::vector<LocalLedger::Pending>& items) {
    if (items.empty()) return;
    nlohmann::json changes = nlohmann::json::array();
    for (const auto& item : items) changes.push_back(to_json(item.change));
    const auto answer = client_.post_json("/sync/push", {{"changes", changes}});
    if (!answer.is_object() || !answer.contains("results") || !answer["results"].is_array() ||
        answer["results"].size() != items.size()) {
      throw unreadable();
    }
    for (std::size_t i = 0; i < items.size(); ++i) settle(items[i], answer["results"][i]);
  }

  void settle(const LocalLedger::Pending& item, const nlohmann::json& result) {
    if (!result.is_object() || !result.contains("outcome") || !result["outcome"].is_string()) {
      throw unreadable();
    }
    const std::string outcome = result["outcome"].get<std::string>();
    if (outcome == "applied") {
      ledger_.mark_pushed(user_sub_, item, integer_field(result, "revision"));
      ++tally_.pushed;
      tally_.count_file(item.change);
    } else if (outcome == "conflict") {
      Change current;
      try {
        current = change_from_json(result.value("current", nlohmann::json()));
      } catch (const HttpError&) {
        throw unreadable();
      }
      if (auto conflict = ledger_.resolve_conflict(user_sub_, item, current)) {
        tally_.conflicts.push_back(std::move(*conflict));
      }
    } else if (outcome == "needs_file" && item.change.kind == "documents") {
      auto document = ledger_.local_document(user_sub_, item.document_id);
      if (!document) return;  // deleted meanwhile; its deletion goes next run
      const auto answer =
          client_.upload("/sync/documents", to_json(item.change), document->first.filename,
                         document->first.file_type, document->second);
      settle(item, answer);
    } else if (outcome == "refused") {
      tally_.errors.push_back(item.change.kind + " " + item.change.sync_id + ": " +
                              result.value("detail", std::string("refused by the cloud")));
    } else {
      throw unreadable();
    }
  }

  // A record that cannot be read is reported and not marked as taken. A readable one is marked
  // before it is applied, so the retry pass skips it even when applying it fails.
  void take(const nlohmann::json& item) {
    Change change;
    try {
      change = change_from_json(item);
    } catch (const HttpError& error) {
      tally_.errors.push_back("A record from the cloud could not be read: " + error.detail());
      return;
    }
    taken_.insert({change.kind, change.sync_id});
    apply(change);
  }

  // One change of the cloud. A record that cannot be taken is an error of
  // that record alone: the records after it are taken all the same. One
  // whose file could not be fetched is kept and tried again by later runs.
  void apply(const Change& change) {
    // Handed to the ledger to download a document's file. A missing or non-integer cloud_id throws
    // unprocessable, and every CloudError from the download becomes FileUnavailable, so apply
    // keeps the change for a retry.
    const auto fetch = [this](const Change& document) {
      const auto id = document.data.find("cloud_id");
      if (id == document.data.end() || !id->is_number_integer()) {
        throw unprocessable("the cloud did not say where the file is");
      }
      try {
        return client_.download("/documents/" + std::to_string(id->get<std::int64_t>()) + "/view",
                                max_file_bytes_);
      } catch (const CloudError& error) {
        // Deleted in the cloud since the feed was read (its tombstone comes
        // next), missing there, or the cloud failed to send it.
        throw FileUnavailable(error.what());
      }
    };
    const std::string name = change.kind + " " + change.sync_id + ": ";
    try {
      // The ledger appends any conflicts it meets to the run's list.
      const auto effect = ledger_.apply_from_cloud(user_sub_, change, fetch, tally_.conflicts);
      if (effect != LocalLedger::Effect::unchanged) {
        ++tally_.pulled;
        tally_.count_file(change);
      }
      // A change applied or found unchanged leaves the retry list, so a retry that succeeds is not
      // tried again.
      state_.drop_retry(user_sub_, change);
    } catch (const FileUnavailable& error) {
      state_.keep_for_retry(user_sub_, change);
      tally_.errors.push_back(name + file_name_of(change) + "its file could not be fetched (" +
                              error.what() + "); the next sync tries again.");
    } catch (const Failure& error) {
      state_.drop_retry(user_sub_, change);
      tally_.errors.push_back(name + error.detail());
    } catch (const HttpError& error) {
      state_.drop_retry(user_sub_, change);
      tally_.errors.push_back(name + error.detail());
    } catch (const nlohmann::json::exception&) {
      state_.drop_retry(user_sub_, change);
      tally_.errors.push_back(name + "the cloud sent a field of the wrong type");
    }
  }

  struct FileUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  // For a filename of a.pdf this gives "\"a.pdf\": ", which makes the error read like `documents
  // X: "a.pdf": its file could not be fetched`. Without a string filename it gives nothing.
  static std::string file_name_of(const Change& change) {
    const auto name = change.data.find("filename");
    if (name == change.data.end() || !name->is_string()) return "";
    return "\"" + name->get<std::string>() + "\": ";
  }

  LocalLedger& ledger_;
  RunState& state_;
  const CloudClient& client_;
  // A reference: the caller's string must outlive the Run.
  const std::string& user_sub_;
  std::size_t max_file_bytes_;
  Tally tally_;
  std::set<std::pair<std::string, std::string>> taken_;  // kind, sync_id: from this run's feed
};

// plural(1, "record", "records") gives "1 record", and 0 gives "0 records".
std::string plural(int count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string conflicts_message(int count) {
  return "Sync completed with " + plural(count, "conflict", "conflicts") +
         ": both versions were kept; the copies are marked \"(conflicting copy)\".";
}

// No lock is taken here; the caller must already hold the user's lock. A CloudError goes straight
// to the caller, and no status is recorded.
SyncRunner::Taken SyncRunner::take_changes(const std::string& user_sub,
                                           const std::string& bearer_token) {
  const CloudClient client(cloud_api_url_, bearer_token);
  Run run(ledger_, state_, client, user_sub, max_file_bytes_);
  run.pull();
  // As in a run: the copies a conflict left here are sent at once.
  if (!run.tally().conflicts.empty()) run.push();
  auto& tally = run.tally();
  return {tally.pulled, std::move(tally.conflicts), std::move(tally.errors)};
}

nlohmann::json empty_run_status(const std::string& provider, const std::string& remote_root) {
  return {{"status", "never_run"},
          {"message", "No sync has run yet."},
          {"provider", provider},
          {"files_count", 0},
          {"invoices_count", 0},
          {"transfer_mode", "record-by-record"},
          {"remote_root", remote_root},
          {"pushed_count", 0},
          {"pulled_count", 0},
          {"conflicts_count", 0},
          {"conflicts", nlohmann::json::array()}};
}

nlohmann::json SyncRunner::run(const std::string& user_sub, const std::string& bearer_token) {
  // Only one transfer per user at a time; a second one gets 409 at once.
  auto held = locks_.try_acquire(user_sub);
  if (!held) {
    throw HttpError(409,
                    "A sync or download for your account is already running; wait for it to "
                    "finish.");
  }
  auto status = empty_run_status(kProvider, cloud_api_url_);
  // Read before the run, so that a failed run can carry over the last completed run's synced_at.
  const auto previous = state_.last_run(user_sub);
  const CloudClient client(cloud_api_url_, bearer_token);
  Run run(ledger_, state_, client, user_sub, max_file_bytes_);
  try {
    // Checked before anything is pushed, so an unreachable cloud records a failed run with zero
    // counts.
    if (!CloudClient::healthy(cloud_api_url_)) {
      throw CloudError(0, "The cloud service at " + cloud_api_url_ +
                              " cannot be reached. Your changes stay on this computer and the "
                              "next sync will send them.");
    }
    run.push();
    run.pull();
    // The copies a conflict left here go to the cloud in this same run, so
    // that both versions are there at once, whichever service is looked at.
    if (!run.tally().conflicts.empty()) run.push();
  } catch (const CloudError& error) {
    const auto& tally = run.tally();
    status["status"] = "failed";
    status["message"] = std::string(error.what()) + " (" +
                        plural(tally.pushed, "record", "records") + " sent and " +
                        plural(tally.pulled, "record", "records") + " received before it stopped).";
    status["pushed_count"] = tally.pushed;
    status["pulled_count"] = tally.pulled;
    // files_count and invoices_count of a failed run stay at the 0 of the empty status.
    status["conflicts_count"] = tally.conflicts.size();
    status["conflicts"] = tally.conflicts;
    // "Last Sync" keeps naming the last run that completed.
    if (previous && previous->contains("synced_at")) status["synced_at"] = (*previous)["synced_at"];
    state_.record_run(user_sub, status);
    log_line("sync run failed: " + std::string(error.what()));
    throw HttpError(502, status["message"].get<std::string>());
  }
  const auto& tally = run.tally();
  status["pushed_count"] = tally.pushed;
  status["pulled_count"] = tally.pulled;
  status["files_count"] = tally.files;
  status["invoices_count"] = tally.invoices;
  status["conflicts_count"] = tally.conflicts.size();
  status["conflicts"] = tally.conflicts;
  const auto counts = plural(tally.pushed, "record", "records") + " sent, " +
                      plural(tally.pulled, "record", "records") + " received.";
  std::string message;
  // With 3 records pushed, 1 pulled and 2 conflicts, the message is "Sync completed with 2
  // conflicts: ... 3 records sent, 1 record received."
  if (!tally.conflicts.empty()) {
    message = conflicts_message(static_cast<int>(tally.conflicts.size())) + " " + counts;
  } else {
    message = "Sync completed: " + counts;
  }
  // Errors take precedence over conflicts in the status, and the message quotes only the first
  // error; all of them are kept in errors.
  if (!tally.errors.empty()) {
    status["status"] = "completed_with_errors";
    status["errors"] = tally.errors;
    message += " " + plural(static_cast<int>(tally.errors.size()), "record", "records") +
               " could not be taken: " + tally.errors.front();
  } else {
    status["status"] = tally.conflicts.empty() ? "completed" : "completed_with_conflicts";
  }
  status["message"] = message;
  // Only a completed run sets a new synced_at.
  status["synced_at"] = iso8601_now();
  state_.record_run(user_sub, status);
  return status;
}

// Before any recorded run, this returns the same never_run status that run starts from.
nlohmann::json SyncRunner::last_run(const std::string& user_sub) const {
  if (auto run = state_.last_run(user_sub)) return *run;
  return empty_run_status(kProvider, cloud_api_url_);
}

}  // namespace keelory::server::sync
