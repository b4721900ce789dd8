#include "search/chunker.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "core/text.h"
#include "search/text_units.h"

namespace keelory::server::search {
namespace {

// Longer "words" are runs of text without spaces (a decompression bomb's
// one run, say): cut too, so that no chunk grows past a few hundred words.
constexpr size_t kLongestWord = 100;

// Cuts a unit with no sentence ends (a long table or a run-on list) into
// pieces of at most `max_words` words.
std::vector<std::string> cut_long_unit(const std::string& unit, int max_words) {
  std::vector<std::string> pieces;
  std::string piece;
  int words = 0;
  size_t pos = 0;
  while (pos < unit.size()) {
    size_t end = unit.find(' ', pos);
    if (end == std::string::npos) end = unit.size();
    for (size_t from = pos; from < end;) {
      size_t to = std::min(end, from + kLongestWord);
      while (to < end && to > from + 1 && (static_cast<unsigned char>(unit[to]) & 0xC0) == 0x80) {
        --to;  // not inside a character
      }
      if (words == max_words) {
        pieces.push_back(std::move(piece));
        piece.clear();
        words = 0;
      }
      if (!piece.empty()) piece += ' ';
      piece.append(unit, from, to - from);
      ++words;
      from = to;
    }
    pos = end + 1;
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

struct Unit {
  std::string text;
  int words;
  std::string heading;  // in force at this unit: the unit itself when it is one
};

std::string join(const std::deque<Unit>& units) {
  std::string text;
  for (const auto& unit : units) {
    if (!text.empty()) text += '\n';
    text += unit.text;
  }
  return text;
}

}  // namespace

std::vector<Chunk> chunk_pages(const std::vector<PageText>& pages, const ChunkOptions& options) {
  std::vector<Chunk> chunks;
  int ordinal = 0;
  // The document's first line names it when it reads as a title ("Outboard
  // Motor F20"); every chunk carries it before its section heading, so that
  // "the outboard's gear oil" finds the row "Gear oil capacity 370 ml".
  std::optional<std::string> title;
  std::string section;
  for (const PageText& page : pages) {
    std::vector<Unit> units;
    for (const std::string& unit : split_text_units(page.text)) {
      for (std::string& piece : cut_long_unit(unit, options.max_unit_words)) {
        int words = count_words(piece);
        if (!title) {
          title = looks_like_title(piece) ? piece : std::string();
        } else if (looks_like_heading(piece)) {
          section = piece;
        }
        std::string heading = *title;
        if (!section.empty()) heading += (heading.empty() ? "" : "\n") + section;
        units.push_back(Unit{std::move(piece), words, std::move(heading)});
      }
    }

    std::deque<Unit> window;
    int window_words = 0;
    bool window_has_new_text = false;
    for (Unit& unit : units) {
      window_words += unit.words;
      window.push_back(std::move(unit));
      window_has_new_text = true;
      if (window_words < options.target_words) continue;
      chunks.push_back(Chunk{page.number, ordinal++, join(window), window.front().heading});
      window_has_new_text = false;
      // Keep the tail of this chunk as the head of the next one.
      std::deque<Unit> tail;
      int tail_words = 0;
      while (!window.empty() && tail_words + window.back().words <= options.overlap_words &&
             window.size() > 1) {
        tail_words += window.back().words;
        tail.push_front(std::move(window.back()));
        window.pop_back();
      }
      window = std::move(tail);
      window_words = tail_words;
    }
    if (window_has_new_text) {
      chunks.push_back(Chunk{page.number, ordinal++, join(window), window.front().heading});
    }
  }
  return chunks;
}

}  // namespace keelory::server::search
