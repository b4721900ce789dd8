#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "documents/document_events.h"
#include "documents/document_store.h"
#include "indexing/reading_claims.h"
#include "search/chunk_index.h"
#include "search/document_indexer.h"

namespace keelory::server::indexing {

struct IndexingOptions {
  // Documents read at once in the background. Each reading is one sandboxed
  // worker process (and its OCR program), so this bounds the CPU and memory
  // that indexing takes from the server's requests.
  int workers = 2;
  // Uploads of one user that wait for their own text (invoices) at once; each
  // holds one request thread, so more are told to try again rather than
  // queued. Per user, so that one user's long scans never refuse another's.
  int max_waiting = 4;
  // Of all users together, the bound on request threads held so.
  int max_waiting_total = 32;
};

// Where a document's text stands while it is not yet in the index.
enum class TextState { pending, indexing };
const char* to_string(TextState state);

// Reads the text of stored documents off the request path: DocumentStore tells
// it about each new document (on_stored only queues it), and a bounded pool of
// threads reads the text in the sandboxed worker and indexes it through the
// DocumentIndexer, whose text listeners run on those threads.
//
// - Resumable: start() queues every document whose text was never read, such
//   as those stored just before the server was killed.
// - Deleting a document that is queued unqueues it; one being read has its
//   worker stopped, and on_deleted returns only once its indexing has ended,
//   so nothing derived from it is written after the listeners that follow
//   (add this queue first) have cleaned up.
// - A text listener that throws refuses the document: it is removed again.
// - The threads read, tell the listeners and chunk; one more writes what
//   they chunked, all that is ready in one transaction, so that the
//   full-text index takes many documents' rows per commit. A document stays
//   "indexing" until its rows are committed.
// - With share_reading() (instances of a cloud on one PostgreSQL database),
//   the queue takes only the documents it claims (ReadingClaims): those
//   stored through this instance, and at start and every quarter of the
//   lease any unread one that no live instance holds, such as those of an
//   instance that was killed before reading them.
// - Documents that `awaited` selects are read first by a thread of their own,
//   for an upload that answers with what its text says (wait_for_text). The
//   next one read is of the user with the fewest of them being read, so that
//   one user's long scans do not hold every reader while another waits.
class IndexingQueue : public DocumentEvents {
 public:
  using Selector = std::function<bool(const StoredDocument&)>;

  // None of the references is owned; all must outlive the queue.
  IndexingQueue(DocumentStore& documents, search::ChunkIndex& index,
                search::DocumentIndexer& indexer, IndexingOptions options, Selector awaited = {});
  // Stops the readings under way and joins the threads; what was still
  // queued is read at the next start.
  ~IndexingQueue() override;
  IndexingQueue(const IndexingQueue&) = delete;
  IndexingQueue& operator=(const IndexingQueue&) = delete;

  // Before start(): other instances read from the same database; see
  // ReadingClaims.
  void share_reading(DataFolder& folder, std::chrono::seconds lease);
  // Queues the documents whose text was never read and starts the threads.
  void start();
  // Stops taking work, stops the readings under way and joins the threads.
  void stop();

  void on_stored(const StoredDocument& document) override;
  void on_deleted(const StoredDocument& document) override;

  // The document's state while it is queued or being read; nothing once its
  // text is in the index (or it was never queued).
  std::optional<TextState> state_of(std::int64_t document_id) const;

  // How far the recognition of a scan being read has come: pages done of
  // pages to read. Nothing when no scanned page is being read.
  struct OcrProgress {
    int done = 0;
    int pages = 0;
  };
  std::optional<OcrProgress> ocr_progress_of(std::int64_t document_id) const;

  // A place among the uploads that wait for their text, held for one request.
  class WaitSlot {
   public:
    WaitSlot(WaitSlot&& other) noexcept
        : queue_(std::exchange(other.queue_, nullptr)), user_sub_(std::move(other.user_sub_)) {}
    WaitSlot& operator=(WaitSlot&&) = delete;
    WaitSlot(const WaitSlot&) = delete;
    WaitSlot& operator=(const WaitSlot&) = delete;
    ~WaitSlot() {
      if (queue_ != nullptr) queue_->release_wait(user_sub_);
    }

   private:
    friend class IndexingQueue;
    WaitSlot(IndexingQueue* queue, std::string user_sub)
        : queue_(queue), user_sub_(std::move(user_sub)) {}
    IndexingQueue* queue_;
    std::string user_sub_;
  };
  // Throws a Failure (unavailable) when max_waiting uploads of the user (or
  // max_waiting_total of all) wait already. Take it before storing, so that a
  // refused upload keeps nothing.
  WaitSlot reserve_wait(const std::string& user_sub);

  // Blocks until the text of `document` (stored since the slot was taken, and
  // selected by `awaited`) has been read and its listeners have run. Rethrows
  // a listener's refusal as an HttpError (the document is gone then); a
  // document deleted meanwhile is a 404, a failed reading a 500.
  void wait_for_text(const StoredDocument& document, const WaitSlot& slot);
  // The same for a document stored by an earlier request (whose answer was
  // lost), which may be queued in the background, being read, or read
  // already. False when its text was read already (or it was never queued).
  bool wait_for_earlier_text(const StoredDocument& document, const WaitSlot& slot);

 private:
  struct Outcome {
    int status = 0;  // 0: read; else the HttpError status to answer
    std::string detail;
  };
  struct Job {
    StoredDocument document;
    bool awaited = false;
    bool running = false;
    int attempts = 0;
    std::atomic<bool> cancelled{false};
    std::promise<Outcome> promise;
    std::atomic<int> ocr_done{0};
    std::atomic<int> ocr_pages{0};                   // 0 until a scan's pages are counted
    std::optional<search::IndexedDocument> indexed;  // read and chunked, to be written
  };

  void release_wait(const std::string& user_sub);
  // Queues the unread documents this instance may claim (all without claims).
  void queue_unread();
  void claims_loop();
  std::shared_ptr<Job> next_job(bool awaited_only);
  void enqueue(const StoredDocument& document, bool awaited);
  void work(bool awaited_only);
  // Nothing when the job's text is read and chunked, for the writer.
  std::optional<Outcome> run(Job& job);
  void write_loop();
  void write(const std::vector<std::shared_ptr<Job>>& batch);
  Outcome failure_outcome(const Job& job, const std::exception_ptr& error) const;
  Outcome cancelled_outcome() const;
  void finish(const std::shared_ptr<Job>& job, const Outcome& outcome);

  DocumentStore& documents_;
  search::ChunkIndex& index_;
  search::DocumentIndexer& indexer_;
  IndexingOptions options_;
  Selector awaited_;
  std::mutex waiting_mutex_;
  int waiting_ = 0;
  std::map<std::string, int> waiting_by_user_;

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_ended_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<Job>> awaited_jobs_;
  std::deque<std::shared_ptr<Job>> background_jobs_;
  std::map<std::int64_t, std::shared_ptr<Job>> jobs_;      // queued or running, by document id
  std::map<std::int64_t, std::future<Outcome>> outcomes_;  // of awaited jobs, until waited for
  std::map<std::string, int> awaited_running_;             // by user
  std::deque<std::shared_ptr<Job>> to_write_;              // read and chunked
  std::condition_variable write_ready_;
  bool writer_stopping_ = false;
  std::size_t written_since_log_ = 0;  // chunks committed since the log was last emptied
  std::vector<std::thread> threads_;
  std::thread writer_;
  std::unique_ptr<ReadingClaims> claims_;  // with other instances only
  std::condition_variable claims_wake_;
  std::thread claims_thread_;
  std::set<std::int64_t> given_up_;  // background readings that failed, until the next start
};

}  // namespace keelory::server::indexing
