#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::docs {

// Converts the bytes of a text file to UTF-8: UTF-16 when it starts with a byte
// order mark, UTF-8 when it is valid UTF-8, otherwise Windows-1252 (and
// ISO-8859-1 for the few bytes Windows-1252 leaves undefined). Line ends
// become "\n" and control characters other than tab, line feed and form feed
// are dropped. Nullopt when a UTF-16 byte-order mark is followed by anything
// but UTF-16 text (binary data with those two bytes in front); without that
// mark it never fails.
std::optional<std::string> decode_text(std::string_view bytes);

// Splits decoded text into pages at form feeds, as plain-text exports of
// paged documents mark them. Blank pages are skipped but keep their number.
void split_text_pages(std::string_view text, const PageSink& sink);

}  // namespace keelory::server::docs
