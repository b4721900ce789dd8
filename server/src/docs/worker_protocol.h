#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "docs/extraction.h"

// The worker writes one JSON object per line on its standard output: a
// {"type":"page",...} per page as soon as it is read, then exactly one
// {"type":"done"} or {"type":"error","detail":...}. A missing last line means
// the worker was stopped or crashed. While it recognises scanned pages it also
// writes {"type":"progress","done":N,"pages":M}: M pages to recognise, N done.
namespace keelory::server::docs::worker_protocol {

// A recognised page's words go as [text, confidence, x, y, width, height];
// without `with_words` they are left out.
std::string page_line(const ExtractedPage& page, bool with_words = true);
std::string progress_line(int done, int pages);
std::string done_line();
std::string error_line(std::string_view detail);

struct Message {
  enum class Type { page, progress, done, error } type = Type::error;
  ExtractedPage page;
  std::string detail;
  int done = 0;   // progress: pages recognised so far
  int pages = 0;  // progress: pages to recognise in all
};
// Returns nothing for a line that is not a well-formed message.
std::optional<Message> parse_line(std::string_view line);

// Why a document's text stops short: it holds more than `max_text_bytes`.
std::string text_limit_detail(std::size_t max_text_bytes);

const char* kind_name(DocumentKind kind);
std::optional<DocumentKind> kind_from_name(std::string_view name);

}  // namespace keelory::server::docs::worker_protocol
