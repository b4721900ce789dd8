#include "indexing/indexing_queue.h"

#include <algorithm>
#include <chrono>

#include "core/failure.h"
#include "core/http_error.h"
#include "core/server_log.h"
#include "http/failure_status.h"
#include "store/database.h"

namespace keelory::server::indexing {
namespace {

constexpr int kDeleted = 404;
constexpr int kStopping = 503;
constexpr int kInternalError = 500;
// A background reading that failed inside the server (the database busy for
// longer than its timeout, say) is tried again this many times in all before
// it waits for the next start.
constexpr int kBackgroundAttempts = 3;
// How often the pages read so far of a long scan are indexed again while it
// is read (the first ones at once): each time chunks all of them anew.
constexpr auto kPagesSoFarEvery = std::chrono::seconds(3);
// A commit of the writer takes the chunks of every document ready, as long as
// they are fewer than this (one document's always go in).
constexpr std::size_t kChunksPerCommit = 5000;
// During a long run of writes the log is emptied after this many chunks, so
// that it does not grow by the whole library.
constexpr std::size_t kChunksPerLog = 100000;

}  // namespace

const char* to_string(TextState state) {
  return state == TextState::indexing ? "indexing" : "pending";
}

IndexingQueue::IndexingQueue(DocumentStore& documents, search::ChunkIndex& index,
                             search::DocumentIndexer& indexer, IndexingOptions options,
                             Selector awaited)
    : documents_(documents),
      index_(index),
      indexer_(indexer),
      options_(options),
      awaited_(std::move(awaited)) {}

IndexingQueue::~IndexingQueue() { stop(); }

void IndexingQueue::share_reading(DataFolder& folder, std::chrono::seconds lease) {
  claims_ = std::make_unique<ReadingClaims>(folder, lease);
}

void IndexingQueue::queue_unread() {
  for (const auto& [user_sub, id] : index_.documents_without_text()) {
    if (claims_) {
      {
        std::lock_guard lock(mutex_);
        if (jobs_.contains(id) || given_up_.contains(id)) continue;
      }
      if (!claims_->take_if_free(id)) continue;
    }
    if (auto document = documents_.find(user_sub, id)) enqueue(*document, false);
  }
}

// Keeps this instance's claims alive and takes those that another instance
// let lapse.
void IndexingQueue::claims_loop() {
  const auto every = std::max<std::chrono::milliseconds>(
      std::chrono::duration_cast<std::chrono::milliseconds>(claims_->lease()) / 4,
      std::chrono::milliseconds(250));
  std::unique_lock lock(mutex_);
  for (;;) {
    claims_wake_.wait_for(lock, every, [&] { return stopping_; });
    if (stopping_) return;
    lock.unlock();
    try {
      claims_->renew();
      queue_unread();
    } catch (const std::exception& error) {
      log_line("keeping the claims on documents to read failed: " + loggable_reason(error));
    }
    lock.lock();
  }
}

void IndexingQueue::start() {
  queue_unread();
  std::lock_guard lock(mutex_);
  if (!threads_.empty() || stopping_) return;
  if (claims_) claims_thread_ = std::thread([this] { claims_loop(); });
  writer_ = std::thread([this] { write_loop(); });
  for (int i = 0; i < std::max(1, options_.workers); ++i) {
    threads_.emplace_back([this] { work(false); });
  }
  // Someone is waiting for these: they never queue behind long background work.
  threads_.emplace_back([this] { work(true); });
}

void IndexingQueue::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& [id, job] : jobs_) job->cancelled = true;
  }
  work_ready_.notify_all();
  claims_wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
  if (claims_thread_.joinable()) claims_thread_.join();
  // The writer ends what the threads handed it (cancelled by now).
  {
    std::lock_guard lock(mutex_);
    writer_stopping_ = true;
  }
  write_ready_.notify_all();
  if (writer_.joinable()) writer_.join();
  // What is left unread here is for the other instances to take now.
  if (claims_) {
    try {
      claims_->release_all();
    } catch (const std::exception& error) {
      log_line("giving up the claims on documents to read failed: " + loggable_reason(error));
    }
  }
  // Uploads still waiting are told; their documents stay unread until the
  // next start reads them.
  std::lock_guard lock(mutex_);
  for (auto& job : awaited_jobs_) {
    job->promise.set_value(
        {kStopping, "The server is stopping; upload the file again once it runs."});
    jobs_.erase(job->document.id);
  }
  awaited_jobs_.clear();
}

void IndexingQueue::on_stored(const StoredDocument& document) {
  // Stored here, read here: no other instance takes it meanwhile.
  if (claims_) claims_->take(document.id);
  enqueue(document, awaited_ && awaited_(document));
}

void IndexingQueue::enqueue(const StoredDocument& document, bool awaited) {
  auto job = std::make_shared<Job>();
  job->document = document;
  job->awaited = awaited;
  {
    std::lock_guard lock(mutex_);
    if (jobs_.contains(document.id)) return;
    jobs_[document.id] = job;
    if (awaited) {
      outcomes_[document.id] = job->promise.get_future();
      awaited_jobs_.push_back(job);
    } else {
      background_jobs_.push_back(job);
    }
  }
  work_ready_.notify_all();
}

void IndexingQueue::on_deleted(const StoredDocument& document) {
  std::unique_lock lock(mutex_);
  const auto found = jobs_.find(document.id);
  if (found != jobs_.end()) {
    const std::shared_ptr<Job> job = found->second;
    if (job->running) {
      job->cancelled = true;
      job_ended_.wait(lock, [&] { return !jobs_.contains(document.id); });
    } else {
      std::erase(job->awaited ? awaited_jobs_ : background_jobs_, job);
      jobs_.erase(found);
      job->promise.set_value({kDeleted, "The document was deleted before its text was read"});
    }
  }
  lock.unlock();
  // Its rows go with the document's row; this keeps the index's own
  // bookkeeping in step too.
  indexer_.on_deleted(document);
}

std::optional<IndexingQueue::OcrProgress> IndexingQueue::ocr_progress_of(
    std::int64_t document_id) const {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(document_id);
  if (found == jobs_.end() || !found->second->running || found->second->ocr_pages <= 0) {
    return std::nullopt;
  }
  return OcrProgress{found->second->ocr_done, found->second->ocr_pages};
}

std::optional<TextState> IndexingQueue::state_of(std::int64_t document_id) const {
  std::lock_guard lock(mutex_);
  const auto found = jobs_.find(document_id);
  if (found == jobs_.end()) return std::nullopt;
  return found->second->running ? TextState::indexing : TextState::pending;
}

IndexingQueue::WaitSlot IndexingQueue::reserve_wait(const std::string& user_sub) {
  std::lock_guard lock(waiting_mutex_);
  int& mine = waiting_by_user_[user_sub];
  if (mine >= std::max(1, options_.max_waiting) ||
      waiting_ >= std::max(1, options_.max_waiting_total)) {
    if (mine == 0) waiting_by_user_.erase(user_sub);
    throw Failure(FailureKind::unavailable,
                  "Several uploads are being read already; try again in a moment (nothing was "
                  "stored).");
  }
  ++mine;
  ++waiting_;
  return WaitSlot(this, user_sub);
}

void IndexingQueue::release_wait(const std::string& user_sub) {
  std::lock_guard lock(waiting_mutex_);
  --waiting_;
  const auto mine = waiting_by_user_.find(user_sub);
  if (mine != waiting_by_user_.end() && --mine->second <= 0) waiting_by_user_.erase(mine);
}

// Awaited first: of the user with the fewest being read, the oldest.
std::shared_ptr<IndexingQueue::Job> IndexingQueue::next_job(bool awaited_only) {
  if (awaited_jobs_.empty()) {
    if (awaited_only) return nullptr;
    auto job = background_jobs_.front();
    background_jobs_.pop_front();
    return job;
  }
  const auto running = [this](const std::shared_ptr<Job>& job) {
    const auto found = awaited_running_.find(job->document.user_sub);
    return found == awaited_running_.end() ? 0 : found->second;
  };
  auto chosen = awaited_jobs_.begin();
  for (auto it = awaited_jobs_.begin(); it != awaited_jobs_.end(); ++it) {
    if (running(*it) < running(*chosen)) chosen = it;
  }
  auto job = *chosen;
  awaited_jobs_.erase(chosen);
  ++awaited_running_[job->document.user_sub];
  return job;
}

void IndexingQueue::wait_for_text(const StoredDocument& document, const WaitSlot&) {
  std::future<Outcome> future;
  {
    std::lock_guard lock(mutex_);
    const auto found = outcomes_.find(document.id);
    if (found == outcomes_.end()) {
      throw record_not_found("The document was deleted before its text was read");
    }
    future = std::move(found->second);
    outcomes_.erase(found);
  }
  const Outcome outcome = future.get();
  if (outcome.status != 0) throw HttpError(outcome.status, outcome.detail);
}

bool IndexingQueue::wait_for_earlier_text(const StoredDocument& document, const WaitSlot& slot) {
  {
    std::lock_guard lock(mutex_);
    if (!outcomes_.contains(document.id)) {
      const auto found = jobs_.find(document.id);
      if (found == jobs_.end()) return false;  // read already
      const std::shared_ptr<Job> job = found->second;
      // Awaited, with its outcome taken: another request waits for it.
      if (job->awaited) throw Failure(FailureKind::conflict, "This upload is already being read.");
      // Queued or read in the background (as after a restart): read ahead
      // now, as an awaited upload.
      if (job->running) {
        ++awaited_running_[job->document.user_sub];
      } else {
        std::erase(background_jobs_, job);
        awaited_jobs_.push_back(job);
      }
      job->awaited = true;
      outcomes_[document.id] = job->promise.get_future();
    }
  }
  work_ready_.notify_all();
  wait_for_text(document, slot);
  return true;
}

void IndexingQueue::work(bool awaited_only) {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [&] {
        return stopping_ || !awaited_jobs_.empty() || (!awaited_only && !background_jobs_.empty());
      });
      if (stopping_) return;
      job = next_job(awaited_only);
      job->running = true;
    }
    if (auto outcome = run(*job)) {
      finish(job, *outcome);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      to_write_.push_back(job);
    }
    write_ready_.notify_one();
  }
}

void IndexingQueue::write_loop() {
  for (;;) {
    std::vector<std::shared_ptr<Job>> batch;
    {
      std::unique_lock lock(mutex_);
      write_ready_.wait(lock, [&] { return writer_stopping_ || !to_write_.empty(); });
      if (to_write_.empty()) return;
      std::size_t chunks = 0;
      while (!to_write_.empty() &&
             (batch.empty() ||
              chunks + to_write_.front()->indexed->chunks.size() <= kChunksPerCommit)) {
        chunks += to_write_.front()->indexed->chunks.size();
        batch.push_back(std::move(to_write_.front()));
        to_write_.pop_front();
      }
    }
    write(batch);
  }
}

void IndexingQueue::write(const std::vector<std::shared_ptr<Job>>& batch) {
  std::vector<std::shared_ptr<Job>> live;
  std::vector<const search::IndexedDocument*> documents;
  std::size_t chunks = 0;
  for (const auto& job : batch) {
    if (job->cancelled) {
      finish(job, cancelled_outcome());
      continue;
    }
    live.push_back(job);
    documents.push_back(&*job->indexed);
    chunks += job->indexed->chunks.size();
  }
  std::vector<std::optional<Outcome>> outcomes(live.size());
  try {
    if (!documents.empty()) index_.replace_documents(documents);
  } catch (...) {
    // One of them could not be written (deleted meanwhile, say): each alone,
    // so that the others are not held back by it.
    for (size_t i = 0; i < live.size(); ++i) {
      try {
        if (live.size() == 1) throw;
        index_.replace_documents({documents[i]});
      } catch (...) {
        outcomes[i] = failure_outcome(*live[i], std::current_exception());
      }
    }
  }
  // The log is emptied once the queue runs dry (before the last documents
  // are told done, so that a library reported read is also settled), and now
  // and then during a long run.
  bool settle = false;
  {
    std::lock_guard lock(mutex_);
    written_since_log_ += chunks;
    const bool dry = to_write_.empty() && background_jobs_.empty() && awaited_jobs_.empty() &&
                     jobs_.size() == live.size();
    if (written_since_log_ > 0 && (dry || written_since_log_ >= kChunksPerLog)) {
      settle = true;
      written_since_log_ = 0;
    }
  }
  if (settle) {
    try {
      index_.truncate_log();
    } catch (const std::exception& error) {
      log_line("emptying the database's log failed: " + loggable_reason(error));
    }
  }
  for (size_t i = 0; i < live.size(); ++i) {
    live[i]->indexed.reset();
    finish(live[i], outcomes[i].value_or(Outcome{}));
  }
}

// A reading is cancelled by a delete of its document or by a stop.
IndexingQueue::Outcome IndexingQueue::cancelled_outcome() const {
  std::lock_guard lock(mutex_);
  if (stopping_) return {kStopping, "The server is stopping; upload the file again once it runs."};
  return {kDeleted, "The document was deleted while its text was read"};
}

IndexingQueue::Outcome IndexingQueue::failure_outcome(const Job& job,
                                                      const std::exception_ptr& error) const {
  const StoredDocument& document = job.document;
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& refusal) {
    return {refusal.status(), refusal.detail()};
  } catch (const Failure& refusal) {
    return {failure_status(refusal.kind()), refusal.detail()};
  } catch (const std::exception& failure) {
    // Deleted while its rows were written: they went with it, nothing to do.
    if (job.cancelled || !documents_.find(document.user_sub, document.id)) {
      return cancelled_outcome();
    }
    log_line("reading a document's text failed: " + loggable_reason(failure));
  } catch (...) {
    log_line("reading a document's text failed");
  }
  return {kInternalError, "The document's text could not be read because of an internal error."};
}

std::optional<IndexingQueue::Outcome> IndexingQueue::run(Job& job) {
  const StoredDocument& document = job.document;
  try {
    // A scan's pages are put in the index as they are read, a few at a time,
    // so that its first pages can be found while the rest is being read.
    int indexed = 0;
    auto last_indexed = std::chrono::steady_clock::now();
    auto on_progress = [&](const docs::ExtractionProgress& progress) {
      job.ocr_pages = progress.ocr_pages;
      job.ocr_done = progress.ocr_done;
      const int read = static_cast<int>(progress.pages.size());
      const auto now = std::chrono::steady_clock::now();
      if (read > indexed && progress.ocr_done < progress.ocr_pages &&
          (indexed == 0 || now - last_indexed >= kPagesSoFarEvery) && !job.cancelled) {
        indexer_.index_pages_so_far(document, progress.pages);
        indexed = read;
        last_indexed = now;
      }
    };
    const docs::ExtractionResult text = indexer_.read_text(document, &job.cancelled, on_progress);
    if (job.cancelled) return cancelled_outcome();
    job.indexed = indexer_.prepare(document, text);
    return std::nullopt;
  } catch (...) {
    return failure_outcome(job, std::current_exception());
  }
}

void IndexingQueue::finish(const std::shared_ptr<Job>& job, const Outcome& outcome) {
  {
    std::lock_guard lock(mutex_);
    if (!job->awaited && outcome.status == kInternalError && !stopping_ &&
        ++job->attempts < kBackgroundAttempts) {
      job->running = false;
      background_jobs_.push_back(job);
      work_ready_.notify_one();
      return;
    }
    jobs_.erase(job->document.id);
    if (!job->awaited && outcome.status == kInternalError) given_up_.insert(job->document.id);
    if (job->awaited) {
      const auto running = awaited_running_.find(job->document.user_sub);
      if (running != awaited_running_.end() && --running->second <= 0) {
        awaited_running_.erase(running);
      }
    }
  }
  job_ended_.notify_all();
  if (claims_ && outcome.status != kStopping) {
    try {
      claims_->release(job->document.id);
    } catch (const std::exception& error) {
      log_line("giving up a claim on a document read failed: " + loggable_reason(error));
    }
  }
  // A document a listener refused is not kept, nor one whose upload is told
  // that it failed. Background readings cut short by a stop or a failure stay
  // unread, to be read again at the next start.
  const bool failed = outcome.status != 0 && outcome.status != kDeleted;
  const bool refused = failed && (job->awaited || (outcome.status >= 400 && outcome.status < 500));
  if (refused) {
    try {
      documents_.remove(job->document.user_sub, job->document.id);
    } catch (const std::exception& error) {
      log_line("removing a refused document failed: " + loggable_reason(error));
    }
  }
  job->promise.set_value(outcome);
}

}  // namespace keelory::server::indexing
