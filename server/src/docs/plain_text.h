#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::docs {

// Converts the bytes of a text file to UTF-8: UTF-16 when it starts with a byte
// order mark, UTF-8 when it is valid UTF-8, otherwise Windows-1252 (and
// ISO-8859-1 for the few bytes Windows-1252 leaves undefined). Never fails.
// Line ends become "\n" and control characters other than tab, line feed and
// form feed are dropped.
std::string decode_text(std::string_view bytes);

// Splits decoded text into pages at form feeds, as plain-text exports of
// paged documents mark them. Blank pages are skipped but keep their number.
void split_text_pages(std::string_view text, const PageSink& sink);

}  // namespace keelory::server::docs
