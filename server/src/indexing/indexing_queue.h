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
#include <string>
#include <thread>
#include <vector>

#include "documents/document_events.h"
#include "documents/document_store.h"
#include "search/chunk_index.h"
#include "search/document_indexer.h"

namespace keelory::server::indexing {

struct IndexingOptions {
  // Documents read at once in the background. Each reading is one sandboxed
  // worker process (and its OCR program), so this bounds the CPU and memory
  // that indexing takes from the server's requests.
  int workers = 2;
  // Uploads that wait for their own text (invoices) at once; each holds one
  // request thread, so more are told to try again rather than queued.
  int max_waiting = 4;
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
// - Documents that `awaited` selects are read first by a thread of their own,
//   for an upload that answers with what its text says (wait_for_text).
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

  // Queues the documents whose text was never read and starts the threads.
  void start();
  // Stops taking work, stops the readings under way and joins the threads.
  void stop();

  void on_stored(const StoredDocument& document) override;
  void on_deleted(const StoredDocument& document) override;

  // The document's state while it is queued or being read; nothing once its
  // text is in the index (or it was never queued).
  std::optional<TextState> state_of(std::int64_t document_id) const;

  // A place among the uploads that wait for their text, held for one request.
  class WaitSlot {
   public:
    WaitSlot(WaitSlot&& other) noexcept : count_(other.count_) { other.count_ = nullptr; }
    WaitSlot& operator=(WaitSlot&&) = delete;
    WaitSlot(const WaitSlot&) = delete;
    WaitSlot& operator=(const WaitSlot&) = delete;
    ~WaitSlot() {
      if (count_ != nullptr) --*count_;
    }

   private:
    friend class IndexingQueue;
    explicit WaitSlot(std::atomic<int>* count) : count_(count) {}
    std::atomic<int>* count_;
  };
  // Throws HttpError 503 when max_waiting uploads wait already. Take it
  // before storing, so that a refused upload keeps nothing.
  WaitSlot reserve_wait();

  // Blocks until the text of `document` (stored since the slot was taken, and
  // selected by `awaited`) has been read and its listeners have run. Rethrows
  // a listener's refusal as an HttpError (the document is gone then); a
  // document deleted meanwhile is a 404, a failed reading a 500.
  void wait_for_text(const StoredDocument& document, const WaitSlot& slot);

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
  };

  void enqueue(const StoredDocument& document, bool awaited);
  void work(bool awaited_only);
  Outcome run(Job& job);
  Outcome cancelled_outcome() const;
  void finish(const std::shared_ptr<Job>& job, const Outcome& outcome);

  DocumentStore& documents_;
  search::ChunkIndex& index_;
  search::DocumentIndexer& indexer_;
  IndexingOptions options_;
  Selector awaited_;
  std::atomic<int> waiting_{0};

  mutable std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_ended_;
  bool stopping_ = false;
  std::deque<std::shared_ptr<Job>> awaited_jobs_;
  std::deque<std::shared_ptr<Job>> background_jobs_;
  std::map<std::int64_t, std::shared_ptr<Job>> jobs_;      // queued or running, by document id
  std::map<std::int64_t, std::future<Outcome>> outcomes_;  // of awaited jobs, until waited for
  std::vector<std::thread> threads_;
};

}  // namespace keelory::server::indexing
