#pragma once

#include <string>
#include <vector>

namespace keelory::server::search {

struct PageText {
  int number = 0;
  std::string text;
};

// A passage of one page, made of whole text units (see text_units.h) joined
// by "\n", so that a reader of the chunk can take its sentences apart again.
struct Chunk {
  int page = 0;
  int ordinal = 0;  // position in the document, from 0
  std::string text;
  // The document's title and the section heading in force where the chunk
  // starts (possibly from an earlier page), one a line, so that a table or
  // list far from its heading is still found by the heading's words. Empty
  // when the document has neither.
  std::string heading;
};

struct ChunkOptions {
  int target_words = 200;    // a chunk closes once it reaches this many words
  int overlap_words = 40;    // up to this many words of the previous chunk open the next
  int max_unit_words = 120;  // longer units (text without punctuation) are cut
};

// Cuts pages into overlapping chunks of a few hundred words. A chunk never
// spans two pages, so every passage cites exactly the page it stands on.
std::vector<Chunk> chunk_pages(const std::vector<PageText>& pages,
                               const ChunkOptions& options = {});

}  // namespace keelory::server::search
