#include "docs/ocr_engine.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "docs/table_cells.h"

namespace keelory::server::docs {
namespace {

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<Pix, PixFree>;
struct BoxaFree {
  void operator()(Boxa* boxa) const { boxaDestroy(&boxa); }
};
using BoxaPtr = std::unique_ptr<Boxa, BoxaFree>;

struct Box2 {
  int left = 0, top = 0, right = 0, bottom = 0;
  int centre_x() const { return (left + right) / 2; }
  int centre_y() const { return (top + bottom) / 2; }
};

struct Word {
  std::string text;
  int confidence = 0;
  Box2 box;
  int line = 0;  // the recogniser's own line, in its reading order
  bool new_block = false;
};

// A ruled table: the rows between its horizontal rules, across its width.
struct RuledTable {
  int left = 0, right = 0;
  std::vector<int> rules;  // y of each rule, top to bottom
  bool holds(const Box2& box) const {
    const int x = box.centre_x();
    const int y = box.centre_y();
    return x >= left && x <= right && y > rules.front() && y < rules.back();
  }
  int row_of(const Box2& box) const {
    const int y = box.centre_y();
    return static_cast<int>(std::upper_bound(rules.begin(), rules.end(), y) - rules.begin());
  }
};

PixPtr grey_pix(const GreyImage& image) {
  PixPtr pix(pixCreate(image.width, image.height, 8));
  if (!pix) return pix;
  // Rows copied as bytes, then put in Leptonica's order (bytes within each
  // 32-bit word, most significant first): far cheaper than pixel by pixel.
  auto* data = reinterpret_cast<unsigned char*>(pixGetData(pix.get()));
  const auto row_bytes = static_cast<std::size_t>(pixGetWpl(pix.get())) * 4;
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(data + static_cast<std::size_t>(y) * row_bytes,
                image.pixels + static_cast<std::ptrdiff_t>(y) * image.bytes_per_row,
                static_cast<std::size_t>(image.width));
  }
  pixEndianByteSwap(pix.get());
  pixSetResolution(pix.get(), image.dpi, image.dpi);
  return pix;
}

// Long thin runs of ink: the ruling of tables and boxes. Horizontal or
// vertical by the shape of the brick they survive (a composite brick: an
// opening by a long one directly costs several times more).
std::vector<Box2> rules_in(Pix* binary, int length, bool horizontal) {
  std::vector<Box2> found;
  PixPtr lines(horizontal ? pixOpenCompBrick(nullptr, binary, length, 1)
                          : pixOpenCompBrick(nullptr, binary, 1, length));
  if (!lines) return found;
  BoxaPtr boxes(pixConnComp(lines.get(), nullptr, 8));
  if (!boxes) return found;
  for (int i = 0; i < boxaGetCount(boxes.get()); ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h);
    const int thickness = horizontal ? h : w;
    if (thickness <= std::max(3, length / 12)) found.push_back(Box2{x, y, x + w - 1, y + h - 1});
  }
  return found;
}

// Horizontal rules that span about the same width, three or more of them,
// make a ruled table.
std::vector<RuledTable> ruled_tables(const std::vector<Box2>& rules, int page_width) {
  std::vector<Box2> sorted = rules;
  std::sort(sorted.begin(), sorted.end(),
            [](const Box2& a, const Box2& b) { return a.top < b.top; });
  std::vector<RuledTable> tables;
  std::vector<bool> used(sorted.size(), false);
  const int slack = page_width / 40;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (used[i]) continue;
    RuledTable table{sorted[i].left, sorted[i].right, {sorted[i].centre_y()}};
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      if (used[j]) continue;
      if (std::abs(sorted[j].left - table.left) <= slack &&
          std::abs(sorted[j].right - table.right) <= slack) {
        used[j] = true;
        if (sorted[j].centre_y() - table.rules.back() > 4)
          table.rules.push_back(sorted[j].centre_y());
      }
    }
    if (table.rules.size() >= 3) tables.push_back(std::move(table));
  }
  return tables;
}

// Whitens the rules in the grey image: a rule touching a word is read as a
// letter, and a cell's borders as "|".
void erase_rules(Pix* grey, const std::vector<Box2>& rules) {
  for (const Box2& rule : rules) {
    BOX* box = boxCreate(rule.left - 1, rule.top - 1, rule.right - rule.left + 3,
                         rule.bottom - rule.top + 3);
    pixSetInRect(grey, box);  // all ones: white
    boxDestroy(&box);
  }
}

// Text in reading order, and the words in that same order (for finding a
// passage of the text among the words).
struct Reading {
  std::string text;
  std::vector<const Word*> order;
};

// A line of words; in a table's row, a gap wider than the words are tall
// parts two cells, written as the text of every other table is.
void append_line(Reading& reading, const std::vector<const Word*>& words, bool table_row = false) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      const Box2& last = words[i - 1]->box;
      const Box2& box = words[i]->box;
      const int height = std::max(last.bottom - last.top, box.bottom - box.top);
      reading.text += table_row && box.left - last.right > height ? kCellSeparator : " ";
    }
    reading.text += words[i]->text;
    reading.order.push_back(words[i]);
  }
  reading.text += '\n';
}

// Groups words into visual lines by their vertical centres, each read left
// to right.
std::vector<std::vector<const Word*>> visual_lines(std::vector<const Word*> words) {
  std::sort(words.begin(), words.end(),
            [](const Word* a, const Word* b) { return a->box.centre_y() < b->box.centre_y(); });
  std::vector<std::vector<const Word*>> lines;
  int line_bottom = -1;
  for (const Word* word : words) {
    const int height = word->box.bottom - word->box.top;
    if (lines.empty() || word->box.centre_y() > line_bottom) {
      lines.emplace_back();
      line_bottom = word->box.centre_y() + height / 2;
    }
    lines.back().push_back(word);
  }
  for (auto& line : lines) {
    std::sort(line.begin(), line.end(),
              [](const Word* a, const Word* b) { return a->box.left < b->box.left; });
  }
  return lines;
}

// The page's text: the recogniser's blocks and lines in its order, except
// that a ruled table is read row by row, each row's cells left to right, where
// the recogniser's layout analysis may have read it column by column.
Reading read_page(const std::vector<Word>& words, const std::vector<RuledTable>& tables) {
  Reading reading;
  std::string& text = reading.text;
  std::vector<bool> table_written(tables.size(), false);
  std::vector<const Word*> line;
  int current_line = -1;
  auto flush = [&] {
    if (!line.empty()) append_line(reading, line);
    line.clear();
  };
  for (const Word& word : words) {
    auto table = std::find_if(tables.begin(), tables.end(),
                              [&](const RuledTable& t) { return t.holds(word.box); });
    if (table != tables.end()) {
      const auto index = static_cast<std::size_t>(table - tables.begin());
      if (table_written[index]) continue;
      table_written[index] = true;
      flush();
      if (!text.empty() && !text.ends_with("\n\n")) text += '\n';
      std::map<int, std::vector<const Word*>> rows;
      for (const Word& other : words) {
        if (table->holds(other.box)) rows[table->row_of(other.box)].push_back(&other);
      }
      for (auto& [row, cells] : rows) {
        for (const auto& visual : visual_lines(cells)) append_line(reading, visual, true);
      }
      text += '\n';
      current_line = -1;
      continue;
    }
    if (word.line != current_line) {
      flush();
      if (word.new_block && !text.empty() && !text.ends_with("\n\n")) text += '\n';
      current_line = word.line;
    }
    line.push_back(&word);
  }
  flush();
  while (text.ends_with('\n')) text.pop_back();
  return reading;
}

std::filesystem::path tessdata_folder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

}  // namespace

bool ocr_language_data_installed() {
  std::error_code ignored;
  return std::filesystem::exists(tessdata_folder() / "eng.traineddata", ignored);
}

struct OcrEngine::State {
  tesseract::TessBaseAPI api;
  bool ready = false;
};

OcrEngine::OcrEngine() : state_(std::make_unique<State>()) {
  state_->ready =
      ocr_language_data_installed() &&
      state_->api.Init(tessdata_folder().string().c_str(), "eng", tesseract::OEM_DEFAULT) == 0;
  if (state_->ready) {
    // The recogniser's own layout analysis: columns, tables and headings
    // found on the page rather than the page taken as one block of lines.
    state_->api.SetPageSegMode(tesseract::PSM_AUTO);
    state_->api.SetVariable("debug_file", "/dev/null");
  }
}

OcrEngine::~OcrEngine() {
  if (state_->ready) state_->api.End();
}

bool OcrEngine::ready() const { return state_->ready; }

std::optional<RecognisedPage> OcrEngine::read(const GreyImage& image,
                                              std::chrono::milliseconds limit) {
  if (!state_->ready || image.width < 16 || image.height < 16 || image.pixels == nullptr) {
    return std::nullopt;
  }
  PixPtr grey = grey_pix(image);
  if (!grey) return std::nullopt;
  // Rules are looked for on the page straightened: askew, they rise across
  // it, break up into pieces and no longer mark a table's rows. Only a page
  // with a ruled table is read straightened, though: on others the
  // recogniser's own handling of skew does better (straightened, the aligned
  // numbers of a list of steps can be taken for a column of their own). Word
  // positions are those of the image read, a fraction of a degree away at most.
  PixPtr straight(pixDeskew(grey.get(), 0));
  Pix* ruled = straight ? straight.get() : grey.get();
  PixPtr binary(pixConvertTo1(ruled, 160));
  std::vector<RuledTable> tables;
  if (binary) {
    // Rules are long: a tenth of the page at least, far longer than a word.
    std::vector<Box2> across = rules_in(binary.get(), std::max(40, image.width / 10), true);
    std::vector<Box2> down = rules_in(binary.get(), std::max(40, image.height / 25), false);
    tables = ruled_tables(across, image.width);
    if (!tables.empty()) {
      if (straight) grey = std::move(straight);
      erase_rules(grey.get(), across);
      erase_rules(grey.get(), down);
    }
  }

  tesseract::TessBaseAPI& api = state_->api;
  api.SetImage(grey.get());
  api.SetSourceResolution(image.dpi);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<int32_t>(limit.count()));
  if (api.Recognize(&monitor) != 0) {
    api.Clear();
    return std::nullopt;
  }

  std::vector<Word> words;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  int line = -1;
  if (it) {
    it->Begin();
    do {
      if (it->Empty(tesseract::RIL_WORD)) continue;
      const bool block_start = it->IsAtBeginningOf(tesseract::RIL_PARA);
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) ++line;
      std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!utf8 || *utf8.get() == '\0') continue;
      Word word;
      word.text = utf8.get();
      word.confidence = static_cast<int>(it->Confidence(tesseract::RIL_WORD) + 0.5f);
      it->BoundingBox(tesseract::RIL_WORD, &word.box.left, &word.box.top, &word.box.right,
                      &word.box.bottom);
      word.line = line;
      word.new_block = block_start;
      words.push_back(std::move(word));
    } while (it->Next(tesseract::RIL_WORD));
  }
  api.Clear();

  Reading reading = read_page(words, tables);
  RecognisedPage page;
  page.text = std::move(reading.text);
  const auto width = static_cast<float>(image.width);
  const auto height = static_cast<float>(image.height);
  for (const Word* word : reading.order) {
    page.words.push_back(
        RecognisedWord{word->text, word->confidence, static_cast<float>(word->box.left) / width,
                       static_cast<float>(word->box.top) / height,
                       static_cast<float>(word->box.right - word->box.left) / width,
                       static_cast<float>(word->box.bottom - word->box.top) / height});
  }
  return page;
}

}  // namespace keelory::server::docs
