/*
 * Registers the maintenance HTTP routes and the handlers behind them: history, drafts, tasks and
 * calendar listings, invoice upload, adding finished work, accepting and editing drafts,
 * completing and rescheduling tasks, and deleting records. Handlers validate the JSON body or
 * query with the small parsers at the top, which turn bad input into unprocessable errors. They
 * look records up by the caller's user sub and the id path parameter. A draft becomes confirmed by
 * accept or edit; completing a confirmed task stores a completed copy and reschedules the task. An
 * engine-hour reading sent with work is checked before anything is written.
 */
#include "maintenance/maintenance_routes.h"

#include <cmath>

#include "core/http_error.h"
#include "core/time_text.h"
#include "documents/document_intake.h"
#include "documents/document_routes.h"
#include "idempotency/idempotent_writes.h"
#include "maintenance/engine_hours_routes.h"
#include "maintenance/history_search.h"
#include "maintenance/maintenance_documents.h"
#include "maintenance/task_schedule.h"

namespace keelory::server::maintenance {
namespace {

// Upper bounds on values sent by clients; a longer text, or a larger cost or engine-hour figure,
// is refused rather than stored.
constexpr std::size_t kMaxText = 10000;
constexpr double kMaxCost = 1e9;
constexpr double kMaxEngineHours = 1e6;

// A text field: absent or null is nullopt; anything but text is refused.
std::optional<std::string> optional_text(const nlohmann::json& body, const char* key) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) throw unprocessable(std::string(key) + " must be text");
  auto text = found->get<std::string>();
  // The limit counts bytes of the string, so text with non-ASCII characters reaches it with fewer
  // characters than the message states.
  if (text.size() > kMaxText) {
    throw unprocessable(std::string(key) + " is longer than " + std::to_string(kMaxText) +
                        " characters");
  }
  return text;
}

// Text made only of spaces, tabs and line breaks becomes nullopt, so a blank field counts as
// absent; nullopt passes through unchanged.
std::optional<std::string> non_empty(std::optional<std::string> text) {
  if (text && text->find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
  return text;
}

// Accepts a number from 0 to most. Absent or null gives nullopt; NaN, infinity, negatives and
// values above most are refused. The message shows most as a whole number, e.g. 1e9 as 1000000000.
std::optional<double> optional_amount(const nlohmann::json& body, const char* key, double most) {
  const auto found = body.find(key);
  if (found == body.end() || found->is_null()) return std::nullopt;
  if (!found->is_number()) throw unprocessable(std::string(key) + " must be a number");
  const double value = found->get<double>();
  if (!std::isfinite(value) || value < 0 || value > most) {
    throw unprocessable(std::string(key) + " must be a number from 0 to " +
                        std::to_string(static_cast<long long>(most)));
  }
  return value;
}

// A missing text and an unparsable one get the same message, so a caller that needs the date can
// pass nullopt to have it refused.
CalendarDate required_date(const std::optional<std::string>& text, const char* key) {
  const auto date = text ? parse_calendar_date(*text) : std::nullopt;
  if (!date) {
    throw unprocessable(std::string(key) + " must be a calendar date written yyyy-MM-dd");
  }
  return *date;
}

// Not found covers both a missing record and one with another status, so completing a draft, for
// example, reads as a missing task.
MaintenanceRecord find_in(const MaintenanceStore& store, const Request& request, const char* status,
                          const char* missing) {
  auto record = store.find(request.user_sub, request.id_param("id"));
  if (!record || record->status != status) throw not_found(missing);
  return *record;
}

// The reading sent with work done ("engine_hours", and "new_meter" when
// it is a new meter's first), of the main engine on the day of the work.
std::optional<EngineHoursEntry> reading_with(const nlohmann::json& body, CalendarDate date) {
  const auto hours = optional_amount(body, "engine_hours", kMaxEngineHours);
  if (!hours) return std::nullopt;
  EngineHoursEntry entry;
  entry.date = date;
  entry.hours = *hours;
  // new_meter is read only when engine_hours was given; absent or null leaves the entry's default.
  if (const auto fresh = body.find("new_meter"); fresh != body.end() && !fresh->is_null()) {
    if (!fresh->is_boolean()) throw unprocessable("new_meter must be true or false");
    entry.new_meter = fresh->get<bool>();
  }
  return entry;
}

nlohmann::json list_of(const MaintenanceStore& store, const Request& request, const char* status) {
  auto list = nlohmann::json::array();
  for (const auto& record : store.list(request.user_sub, status)) {
    list.push_back(to_task_json(record));
  }
  return list;
}

// "name.pdf", else "name (2).pdf", "name (3).pdf" ...: the first name the
// user has no invoice under.
std::string free_invoice_name(const DocumentStore& documents, const std::string& user_sub,
                              const std::string& wanted) {
  // The stem ends at the last dot unless there is none or it is the first character, so ".env"
  // keeps its whole name and has no extension. Otherwise the extension keeps the dot: with
  // "bill.pdf" taken, the loop tries "bill (2).pdf", then "bill (3).pdf", until find_invoice finds
  // nothing.
  const auto dot = wanted.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? wanted : wanted.substr(0, dot);
  const std::string extension = stem.size() == wanted.size() ? "" : wanted.substr(dot);
  std::string name = wanted;
  for (int n = 2; documents.find_invoice(user_sub, name); ++n) {
    name = stem + " (" + std::to_string(n) + ")" + extension;
  }
  return name;
}

// Fields that were never saved are answered as an empty object. invoice_filename is dereferenced,
// so only documents stored with one may be passed.
Response invoice_answer(const MaintenanceStore& store, const std::string& user_sub,
                        const StoredDocument& invoice) {
  const auto fields = store.invoice_fields(user_sub, invoice.id);
  return Response::json({{"message", "Invoice uploaded and read"},
                         {"filename", invoice.filename},
                         {"invoice_filename", *invoice.invoice_filename},
                         {"document_id", invoice.id},
                         {"extracted_fields", fields.value_or(nlohmann::json::object())}});
}

Response upload_invoice(MaintenanceStore& store, DocumentStore& documents,
                        indexing::IndexingQueue& indexing, std::size_t max_bytes,
                        const Request& request) {
  const FormPart& file = uploaded_file(request, max_bytes);
  const auto wait_slot = indexing.reserve_wait(request.user_sub);
  NewDocument wanted;
  wanted.user_sub = request.user_sub;
  wanted.filename = upload_display_name(file.filename);
  wanted.source = kInvoiceSource;
  wanted.upload_key = request.header(idempotency::kKeyHeader);
  // The same upload again, after the server stopped before its answer was
  // kept (IdempotentWrites keeps answers only once they are made): the
  // invoice it stored is answered for, not stored a second time.
  if (wanted.upload_key) {
    if (auto earlier = documents.find_by_upload_key(request.user_sub, *wanted.upload_key)) {
      // A reused key must come with the same display name and the same bytes; anything else is
      // another action and is refused, not answered with the earlier invoice.
      if (earlier->filename != wanted.filename ||
          served_bytes(documents, *earlier) != file.content) {
        throw unprocessable(
            "Idempotency-Key: this key was already used for another upload. Send a new key for "
            "a new action.");
      }
      // The earlier upload's text may still be in reading. The answer waits for it, and if the
      // document was removed meanwhile, for instance refused as no invoice, the answer is not
      // found.
      indexing.wait_for_earlier_text(*earlier, wait_slot);
      if (!documents.find(request.user_sub, earlier->id)) {
        throw not_found("The document was deleted before its text was read");
      }
      return invoice_answer(store, request.user_sub, *earlier);
    }
  }
  StoredDocument invoice;
  // Two uploads of one name at once: the second loses the unique index and
  // takes the next free name.
  for (int attempt = 0;; ++attempt) {
    // The free name is looked up afresh on every attempt, so a name a concurrent upload has just
    // taken is passed over next time.
    wanted.invoice_filename = free_invoice_name(documents, request.user_sub, wanted.filename);
    try {
      invoice = add_document(documents, wanted, file.content, "invoices");
      break;
    } catch (const DatabaseError&) {
      // A retry happens only when the failure is explained by the name now being taken, and four
      // tries are the most (attempts 0 to 3). Any other database error is rethrown at once.
      if (attempt >= 3 || !documents.find_invoice(request.user_sub, *wanted.invoice_filename)) {
        throw;
      }
    }
  }
  // Its fields are read with its text; a file that is no invoice is refused
  // then, and removed again.
  indexing.wait_for_text(invoice, wait_slot);
  return invoice_answer(store, request.user_sub, invoice);
}

nlohmann::json add_entry(MaintenanceStore& store, EngineHoursStore& hours,
                         DocumentStore& documents, const Request& request) {
  const auto body = request.json_body();
  const auto task = non_empty(optional_text(body, "task"));
  const auto summary = non_empty(optional_text(body, "summary"));
  // Either of task and summary stands in for the other when only one is sent; sending neither is
  // refused.
  if (!task && !summary) throw unprocessable("task: say what work was done");
  const auto status = optional_text(body, "status");
  // Only confirmed or completed may be sent, yet the entry is stored as completed either way; the
  // field serves only to refuse other values.
  if (status && *status != kConfirmed && *status != kCompleted) {
    throw unprocessable("status: an entry records work done (\"confirmed\" or \"completed\")");
  }
  const auto service_date = optional_text(body, "service_date");
  // With no service_date the work is dated today; a date that is sent but malformed is refused,
  // not defaulted.
  const CalendarDate done_on =
      service_date ? required_date(service_date, "service_date") : local_today();
  // Work done has happened: a date ahead of today is a slip of the keyboard
  // (01/14/9999) that would otherwise head the history for ever.
  if (done_on > local_today()) throw unprocessable("The service date cannot be in the future.");
  const auto reading = reading_with(body, done_on);
  // The reading is checked before the insert, so a refused reading leaves nothing stored; it is
  // recorded only after the entry exists.
  if (reading) check_reading(hours, request.user_sub, *reading);

  MaintenanceRecord entry;
  entry.status = kCompleted;
  entry.task = task ? *task : *summary;
  entry.summary = summary ? *summary : *task;
  entry.interval = optional_text(body, "interval").value_or("");
  entry.equipment = non_empty(optional_text(body, "equipment"));
  entry.technician = non_empty(optional_text(body, "technician"));
  entry.cost = optional_amount(body, "cost", kMaxCost);
  entry.last_completed_date = format_calendar_date(done_on);
  entry.upload_date = iso8601_now();
  if (reading) entry.engine_hours = reading->hours;
  // The named invoice must be one the user uploaded as an invoice; the entry keeps its name and
  // links its document by id and filename.
  if (const auto name = non_empty(optional_text(body, "invoice_filename"))) {
    const auto invoice = documents.find_invoice(request.user_sub, *name);
    if (!invoice || invoice->source != kInvoiceSource) {
      throw unprocessable("invoice_filename: you have no uploaded invoice of that name");
    }
    entry.invoice_filename = *name;
    entry.document_id = invoice->id;
    entry.document_filename = invoice->filename;
  }
  // The record returned by insert, not the one built here, is what is answered.
  entry = store.insert(request.user_sub, entry);
  if (reading) record_reading(hours, store, request.user_sub, *reading);
  return to_task_json(entry);
}

// A draft that is accepted becomes a task due one interval from today (its
// hours counted from the reading of today or the last before).
void confirm(const MaintenanceStore& store, const EngineHoursStore& hours,
             const std::string& user_sub, MaintenanceRecord& draft) {
  draft.status = kConfirmed;
  // The same work already in the history: the task counts from that work
  // (its day, and its meter reading when one was recorded), not from today.
  if (const auto done = latest_work_for(store, user_sub, draft)) {
    draft.last_completed_date = done->last_completed_date;
    schedule_task(draft, *date_part_of(*done->last_completed_date), done->engine_hours,
                  hours.readings(user_sub));
    return;
  }
  // With no earlier work of this kind, the interval counts from today and from no meter reading.
  schedule_task(draft, local_today(), std::nullopt, hours.readings(user_sub));
}

nlohmann::json edit_draft(MaintenanceStore& store, const EngineHoursStore& hours,
                          const Request& request) {
  auto draft = find_in(store, request, kDraft, "Draft task not found");
  const auto body = request.json_body();
  // Each field changes only when sent. A blank task is refused, while a blank summary or interval
  // is stored as sent.
  if (const auto task = optional_text(body, "task")) {
    if (!non_empty(task)) throw unprocessable("task must not be empty");
    draft.task = *task;
  }
  if (auto summary = optional_text(body, "summary")) draft.summary = *summary;
  if (const auto interval = optional_text(body, "interval")) draft.interval = *interval;
  // contains is tested rather than the value, so equipment sent as null or blank clears it, while
  // leaving it out keeps it.
  if (body.contains("equipment")) draft.equipment = non_empty(optional_text(body, "equipment"));
  const auto status = optional_text(body, "status");
  if (status && *status != kDraft && *status != kConfirmed) {
    throw unprocessable("status must be \"draft\" or \"confirmed\"");
  }
  // Status "draft" saves the edits only; "confirmed" also schedules the draft as accept does,
  // within the same update.
  if (status && *status == kConfirmed) confirm(store, hours, request.user_sub, draft);
  store.update(request.user_sub, draft);
  return to_task_json(draft);
}

nlohmann::json complete_task(MaintenanceStore& store, EngineHoursStore& hours,
                             const Request& request) {
  auto task = find_in(store, request, kConfirmed, "Task not found");
  const CalendarDate today = local_today();
  std::optional<EngineHoursEntry> reading;
  // The body is optional: empty or whitespace means no reading, and only a non-blank body is
  // parsed as JSON.
  if (request.body.find_first_not_of(" \t\r\n") != std::string::npos) {
    reading = reading_with(request.json_body(), today);
  }
  if (reading) check_reading(hours, request.user_sub, *reading);
  const std::optional<double> engine_hours =
      reading ? std::optional(reading->hours) : std::nullopt;
  const std::string now = iso8601_now();
  // The reading first: the task is dated by it, and the other hours tasks
  // move with it.
  if (reading) record_reading(hours, store, request.user_sub, *reading);

  // The history entry is a copy of the task with its schedule fields and fingerprint cleared; its
  // id is reset to 0 and task_id points back at the task.
  MaintenanceRecord done = task;
  done.id = 0;
  done.status = kCompleted;
  done.next_due_date.reset();
  done.schedule_note.clear();
  done.due_hours.reset();
  done.schedule_from.reset();
  done.fingerprint.clear();
  // The history entry carries the full timestamp, while the task is rescheduled from today's
  // calendar date and the new reading.
  done.last_completed_date = now;
  done.upload_date = now;
  done.engine_hours = engine_hours;
  done.task_id = task.id;

  task.last_completed_date = now;
  schedule_task(task, today, engine_hours, hours.readings(request.user_sub));
  // store.complete receives the rescheduled task and its completed copy together.
  store.complete(request.user_sub, task, done);
  return to_task_json(task);
}

nlohmann::json reschedule_task(MaintenanceStore& store, const Request& request) {
  auto task = find_in(store, request, kConfirmed, "Task not found");
  // new_date is taken from the query string; an absent value and a malformed one both get the date
  // message.
  const auto found = request.query.find("new_date");
  const CalendarDate date = required_date(
      found == request.query.end() ? std::nullopt : std::optional(found->second), "new_date");
  task.next_due_date = format_calendar_date(date);
  task.schedule_note.clear();  // the user's own date needs no explaining
  task.schedule_from.reset();  // and no reading moves it
  store.update(request.user_sub, task);
  return to_task_json(task);
}

Response remove_record(MaintenanceStore& store, DocumentStore& documents, const Request& request) {
  // Not found covers both a missing record and one whose removal reports failure.
  const auto record = store.find(request.user_sub, request.id_param("id"));
  if (!record || !store.remove(request.user_sub, record->id)) {
    throw not_found("Maintenance record not found");
  }
  // An invoice goes with the last record that keeps it.
  if (record->invoice_filename &&
      store.records_naming_invoice(request.user_sub, *record->invoice_filename) == 0) {
    // The count is taken after the removal, so zero means this record was the last one naming the
    // invoice, and the document is deleted with it.
    if (const auto invoice = documents.find_invoice(request.user_sub, *record->invoice_filename)) {
      documents.remove(request.user_sub, invoice->id);
    }
  }
  return Response::json(to_task_json(*record));
}

// Only confirmed tasks with a due date become all-day events that start and end on that date.
nlohmann::json calendar_of(const MaintenanceStore& store, const std::string& user_sub) {
  auto events = nlohmann::json::array();
  for (const auto& task : store.list(user_sub, kConfirmed)) {
    if (!task.next_due_date) continue;
    events.push_back({{"id", task.id},
                      {"title", task.task},
                      {"start", *task.next_due_date},
                      {"end", *task.next_due_date},
                      {"allDay", true},
                      {"status", task.status}});
  }
  return events;
}

}  // namespace

// Each route needs a signed-in user. The stores are captured by reference, so they must outlive
// the router.
void add_maintenance_routes(Router& router, MaintenanceStore& store, EngineHoursStore& hours,
                            DocumentStore& documents, indexing::IndexingQueue& indexing,
                            std::size_t max_upload_bytes, RecordDescriber describe) {
  // The wire form of one record or a list of them (calendar events too: they
  // are tasks).
  const auto answer = [describe](const Request& request, nlohmann::json records, int status = 200) {
    // Single records and lists pass through describe_records alike before they are sent.
    describe_records(describe, request.user_sub, records);
    return Response::json(records, status);
  };
  router.add("GET", "/maintenance/history", Access::user, [&store, answer](const Request& r) {
    auto history = list_of(store, r, kCompleted);
    // Only the history has invoice numbers added to its entries.
    add_invoice_numbers(store, r.user_sub, history);
    return answer(r, std::move(history));
  });
  router.add("GET", "/maintenance/drafts", Access::user,
             [&store, answer](const Request& r) { return answer(r, list_of(store, r, kDraft)); });
  router.add("GET", "/maintenance/tasks", Access::user, [&store, answer](const Request& r) {
    return answer(r, list_of(store, r, kConfirmed));
  });
  router.add("GET", "/maintenance/calendar", Access::user, [&store, answer](const Request& r) {
    return answer(r, calendar_of(store, r.user_sub));
  });
  // The upload takes the upload body mode and answers without answer, so its reply does not pass
  // through describe_records.
  router.add("POST", "/maintenance/upload", Access::user,
             [&store, &documents, &indexing, max_upload_bytes](const Request& request) {
               return upload_invoice(store, documents, indexing, max_upload_bytes, request);
             },
             Body::upload);
  router.add("POST", "/maintenance/add", Access::user,
             [&store, &hours, &documents, answer](const Request& r) {
               return answer(r, add_entry(store, hours, documents, r), 201);
             });
  // Deletion also bypasses answer; remove_record builds its own response.
  router.add("DELETE", "/maintenance/{id}", Access::user,
             [&store, &documents](const Request& r) { return remove_record(store, documents, r); });
  router.add("PATCH", "/maintenance/drafts/{id}/accept", Access::user,
             [&store, &hours, answer](const Request& request) {
               // Accepting is confirm with no edits, saved in one update.
               auto draft = find_in(store, request, kDraft, "Draft task not found");
               confirm(store, hours, request.user_sub, draft);
               store.update(request.user_sub, draft);
               return answer(request, to_task_json(draft));
             });
  router.add("PATCH", "/maintenance/drafts/{id}/edit", Access::user,
             [&store, &hours, answer](const Request& r) {
               return answer(r, edit_draft(store, hours, r));
             });
  router.add("PATCH", "/maintenance/tasks/{id}/complete", Access::user,
             [&store, &hours, answer](const Request& r) {
               return answer(r, complete_task(store, hours, r));
             });
  router.add("PATCH", "/maintenance/tasks/{id}/reschedule", Access::user,
             [&store, answer](const Request& r) { return answer(r, reschedule_task(store, r)); });
  router.add("GET", "/maintenance/invoices/{filename}", Access::user,
             [&documents](const Request& request) {
               const auto invoice =
                   documents.find_invoice(request.user_sub, request.param("filename"));
               // A document of that name stored under another source is treated as not found.
               if (!invoice || invoice->source != kInvoiceSource) {
                 throw not_found("Invoice not found");
               }
               // The stored bytes are served under the invoice's own unique name.
               return Response::file(served_bytes(documents, *invoice), invoice->file_type,
                                     *invoice->invoice_filename);
             });
  // The engine-hour routes join the same router, sharing the hours and maintenance stores.
  add_engine_hours_routes(router, hours, store);
}

}  // namespace keelory::server::maintenance
