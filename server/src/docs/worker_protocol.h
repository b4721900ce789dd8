#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "docs/extraction.h"

// The worker writes one JSON object per line on its standard output: a
// {"type":"page",...} per page as soon as it is read, then exactly one
// {"type":"done"} or {"type":"error","detail":...}. A missing last line means
// the worker was stopped or crashed.
namespace keelory::server::docs::worker_protocol {

std::string page_line(const ExtractedPage& page);
std::string done_line();
std::string error_line(std::string_view detail);

struct Message {
  enum class Type { page, done, error } type = Type::error;
  ExtractedPage page;
  std::string detail;
};
// Returns nothing for a line that is not a well-formed message.
std::optional<Message> parse_line(std::string_view line);

// Why a document's text stops short: it holds more than `max_text_bytes`.
std::string text_limit_detail(std::size_t max_text_bytes);

const char* kind_name(DocumentKind kind);
std::optional<DocumentKind> kind_from_name(std::string_view name);

}  // namespace keelory::server::docs::worker_protocol
