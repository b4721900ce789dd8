/*
 * Turns the owners' evaluation folder into in-memory documents and questions. Each manual's JSON
 * lists pages of blocks; for PDF, lay_out feeds them through PageLayout, which converts text to
 * WinAnsi bytes, wraps it using approximate Helvetica widths, and places it from the top of the
 * page downward into a PdfPage that the fixture library turns into a PDF. Pages flagged as scanned
 * are first rendered as an image. Manuals named .docx instead become Word paragraphs and table
 * rows, with page breaks between pages, written under scratch and read back. questions.tsv is
 * parsed row by row after its header.
 */
#include "chat/testing/owner_eval.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "docs/testing/fixture_documents.h"

namespace keelory::server::chat::testing {
namespace {

namespace fx = docs::testing;
using nlohmann::json;

// Geometry in PDF points: kTop is the first baseline, and the layout moves down by lowering y;
// kScanDpi is the resolution used when a page is rendered as scanned.
constexpr double kLeft = 56;
constexpr double kTop = 742;
constexpr double kWidth = 500;
constexpr double kTextSize = 10;
constexpr double kHeadingSize = 13;
constexpr double kScanDpi = 200;

// Reads the whole file as bytes and throws, naming the file, when it cannot be opened.
std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// UTF-8 to the PDF font's WinAnsi bytes (Latin-1 and a few punctuation marks).
std::string win_ansi(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = c;
    size_t length = 1;
    // Four-byte sequences become '?' and are skipped whole. A two- or three-byte lead decodes only
    // when enough bytes follow; otherwise the byte itself passes through unchanged. Example: "é"
    // is C3 A9, and ((0xC3 & 0x1F) << 6) | (0xA9 & 0x3F) gives 0xE9.
    if (c >= 0xF0) {
      length = 4;
      code = '?';
    } else if (c >= 0xE0 && i + 2 < text.size()) {
      length = 3;
      code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    } else if (c >= 0xC0 && i + 1 < text.size()) {
      length = 2;
      code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    }
    // Dashes, curly quotes and the bullet go to WinAnsi slots 0x91–0x97; any other code point
    // above 0xFF becomes '?'. Example: the bullet marker E2 80 A2 decodes to 0x2022 and is written
    // as 0x95.
    switch (code) {
      case 0x2013:
        code = 0x96;
        break;
      case 0x2014:
        code = 0x97;
        break;
      case 0x2018:
        code = 0x91;
        break;
      case 0x2019:
        code = 0x92;
        break;
      case 0x201C:
        code = 0x93;
        break;
      case 0x201D:
        code = 0x94;
        break;
      case 0x2022:
        code = 0x95;
        break;
      default:
        if (code > 0xFF) code = '?';
    }
    out += static_cast<char>(code);
    i += length;
  }
  return out;
}

// Helvetica's widths, roughly: wide enough that wrapped text never runs
// into the margin or the next column.
double text_width(const std::string& latin1, double size) {
  // Sums per-character widths in em, then scales by the font size. Example: "Oil" at size 10 is
  // 0.7 + 0.28 + 0.28 = 1.26 em, which is 12.6 points.
  double em = 0;
  for (char ch : latin1) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == 'i' || c == 'l' || c == 'j' || c == 'I' || c == '.' || c == ',' ||
        c == ':' || c == ';' || c == '\'' || c == '!' || c == '|') {
      em += 0.28;
    } else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') {
      em += 0.85;
    } else if (std::isupper(c) != 0 || c == '%' || c >= 0x80) {
      em += 0.7;
    } else {
      em += 0.56;
    }
  }
  return em * size;
}

// Greedy wrap: words split on whitespace, so runs of spaces and newlines collapse, and each word
// joins the line while the line still fits. A word wider than the width is never split and gets a
// line of its own. Empty text yields no lines.
std::vector<std::string> wrap(const std::string& latin1, double size, double width) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream words(latin1);
  for (std::string word; words >> word;) {
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && text_width(longer, size) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Lays one page's blocks out top to bottom as placed text.
class PageLayout {
 public:
  // Adds 6 points of space above the heading and 3 below it.
  void heading(const std::string& text) {
    y_ -= 6;
    for (const auto& line : wrap(win_ansi(text), kHeadingSize, kWidth)) {
      put(kLeft, line, kHeadingSize);
    }
    y_ -= 3;
  }
  // A marker (a step number or bullet) sits at the indent on the first line only, and all the text
  // shifts 14 points right. The wrap width reserves those 14 points even when there is no marker.
  void paragraph(const std::string& text, double indent = 0, const std::string& marker = {}) {
    bool first = true;
    for (const auto& line : wrap(win_ansi(text), kTextSize, kWidth - indent - 14)) {
      if (first && !marker.empty()) {
        page_.placed.push_back({kLeft + indent, y_, win_ansi(marker), kTextSize});
      }
      put(kLeft + indent + (marker.empty() ? 0 : 14), line, kTextSize);
      first = false;
    }
    y_ -= 4;
  }
  // Each column wants the width of its longest cell, raised to at least a sixth of the 500-point
  // width. If the wants plus 16-point gaps exceed 500, all columns shrink by one factor. Example:
  // wants 60 and 200 become 83.3 and 200, for a total of 283.3; 484/283.3 exceeds 1, so the scale
  // is 1, and column 2 starts at 56 + 83.3 + 16 = 155.3.
  void table(const json& table, const std::string& where) {
    const auto columns = table.at("columns").get<std::vector<std::string>>();
    const auto rows = table.at("rows").get<std::vector<std::vector<std::string>>>();
    const bool ruled = table.value("ruled", false);
    // At least one column is required because x.back(), width.back() and columns.size() - 1 depend
    // on it.
    if (columns.empty()) throw std::runtime_error(where + ": a table without columns");
    // Columns get widths by their longest cell, each at least a sixth of the table.
    std::vector<double> want(columns.size(), 0);
    auto measure = [&](const std::vector<std::string>& cells) {
      // Cells beyond the column count are ignored when measuring and placing.
      for (size_t c = 0; c < cells.size() && c < want.size(); ++c) {
        want[c] = std::max(want[c], text_width(win_ansi(cells[c]), kTextSize));
      }
    };
    measure(columns);
    for (const auto& row : rows) measure(row);
    double total = 0;
    for (auto& w : want) total += (w = std::max(w, kWidth / 6));
    const double gap = 16;
    const double scale =
        std::min(1.0, (kWidth - gap * static_cast<double>(columns.size() - 1)) / total);
    std::vector<double> x(columns.size(), kLeft);
    std::vector<double> width(columns.size());
    for (size_t c = 0; c < columns.size(); ++c) {
      width[c] = want[c] * scale;
      if (c + 1 < columns.size()) x[c + 1] = x[c] + width[c] + gap;
    }
    const double right = x.back() + width.back() + 4;
    const double line_height = kTextSize * 1.3;
    y_ -= 4;
    // A row is as tall as its most-wrapped cell. Example: a cell of 3 lines gives a bottom at y -
    // 13·2 - 4 = y - 30, and the next row starts at bottom - 13 + 2. Ruled tables add a rule under
    // every row, plus a band and a top rule around the header.
    auto row = [&](const std::vector<std::string>& cells, bool head) {
      std::vector<std::vector<std::string>> wrapped;
      size_t height = 1;
      for (size_t c = 0; c < columns.size(); ++c) {
        wrapped.push_back(c < cells.size() ? wrap(win_ansi(cells[c]), kTextSize, width[c])
                                           : std::vector<std::string>{});
        height = std::max(height, wrapped.back().size());
      }
      const double top = y_ + kTextSize;
      const double bottom = y_ - line_height * static_cast<double>(height - 1) - 4;
      if (ruled && head)
        page_.rects.push_back({kLeft - 4, bottom, right - kLeft + 4, top - bottom + 2, 0.85});
      for (size_t c = 0; c < wrapped.size(); ++c) {
        double line_y = y_;
        for (const auto& line : wrapped[c]) {
          page_.placed.push_back({x[c], line_y, line, kTextSize});
          line_y -= line_height;
        }
      }
      if (ruled) page_.rects.push_back({kLeft - 4, bottom, right - kLeft + 4, 0.6, 0});
      y_ = bottom - line_height + 2;
      if (ruled && head) {
        page_.rects.push_back({kLeft - 4, top + 2, right - kLeft + 4, 0.6, 0});
      }
    };
    row(columns, true);
    for (const auto& cells : rows) row(cells, false);
    y_ -= 6;
  }
  // Moves the page out, which leaves page_ in a moved-from state.
  fx::PdfPage take() { return std::move(page_); }

 private:
  // Places one line at the current baseline, then lowers the baseline by 1.3 times the size.
  void put(double x, const std::string& line, double size) {
    page_.placed.push_back({x, y_, line, size});
    y_ -= size * 1.3;
  }
  fx::PdfPage page_;
  // Baseline of the next line; it starts at kTop and only decreases.
  double y_ = kTop;
};

// A block's kind is the first key found in this order: heading, text, note, steps, bullets, table.
// Notes are laid out exactly like text, steps restart at 1 in every block, and a block of any
// other kind throws with its location.
fx::PdfPage lay_out(const json& page, const std::string& where) {
  PageLayout layout;
  for (const json& block : page.at("blocks")) {
    if (block.contains("heading")) {
      layout.heading(block.at("heading").get<std::string>());
    } else if (block.contains("text")) {
      layout.paragraph(block.at("text").get<std::string>());
    } else if (block.contains("note")) {
      layout.paragraph(block.at("note").get<std::string>());
    } else if (block.contains("steps")) {
      int number = 1;
      for (const auto& step : block.at("steps")) {
        layout.paragraph(step.get<std::string>(), 8, std::to_string(number++) + ".");
      }
    } else if (block.contains("bullets")) {
      for (const auto& item : block.at("bullets")) {
        layout.paragraph(item.get<std::string>(), 8, "\xE2\x80\xA2");
      }
    } else if (block.contains("table")) {
      layout.table(block.at("table"), where);
    } else {
      throw std::runtime_error(where + ": a block of no known kind: " + block.dump());
    }
  }
  return layout.take();
}

// A scanned page is laid out, made into a one-page PDF, and replaced by its rendering at kScanDpi.
// Its text can then be recovered only by OCR. Page numbers in error locations count from 1.
std::string pdf_manual(const json& manual, const std::string& where) {
  std::vector<fx::PdfPage> pages;
  int number = 1;
  for (const json& page : manual.at("pages")) {
    fx::PdfPage laid = lay_out(page, where + " page " + std::to_string(number++));
    if (page.value("scanned", false)) {
      laid = fx::render_as_scanned_page(fx::make_pdf({laid}), kScanDpi);
    }
    pages.push_back(std::move(laid));
  }
  return fx::make_pdf(pages);
}

// All pages flatten into one block list. The first block added for each page after the first is
// wrapped to follow a page break, so a page with no blocks adds no break of its own. Unlike the
// PDF path, blocks of unknown kind are skipped silently, and a table's header row is written like
// any other row.
std::string docx_manual(const json& manual, const std::filesystem::path& file) {
  std::vector<fx::DocxBlock> blocks;
  bool new_page = false;
  for (const json& page : manual.at("pages")) {
    bool first = true;
    auto add = [&](fx::DocxBlock block) {
      if (first && new_page) block = fx::after_page_break(std::move(block));
      first = false;
      blocks.push_back(std::move(block));
    };
    for (const json& block : page.at("blocks")) {
      if (block.contains("heading")) {
        add(fx::paragraph(block.at("heading").get<std::string>(), "Heading1"));
      } else if (block.contains("text")) {
        add(fx::paragraph(block.at("text").get<std::string>()));
      } else if (block.contains("note")) {
        add(fx::paragraph(block.at("note").get<std::string>()));
      } else if (block.contains("steps")) {
        int number = 1;
        for (const auto& step : block.at("steps")) {
          add(fx::paragraph(std::to_string(number++) + ". " + step.get<std::string>()));
        }
      } else if (block.contains("bullets")) {
        for (const auto& item : block.at("bullets")) {
          add(fx::paragraph("\xE2\x80\xA2 " + item.get<std::string>()));
        }
      } else if (block.contains("table")) {
        const json& table = block.at("table");
        add(fx::table_row(table.at("columns").get<std::vector<std::string>>()));
        for (const auto& row : table.at("rows"))
          add(fx::table_row(row.get<std::vector<std::string>>()));
      }
    }
    // Set only after the first page, so the document does not open with a break.
    new_page = true;
  }
  // The bytes returned are those just written to `file`, read back whole.
  fx::write_docx(file, blocks);
  return read_text(file);
}

// Keeps empty fields: "a\t\tb" gives {"a", "", "b"}, a trailing tab gives a trailing empty field,
// and an empty line gives one empty field.
std::vector<std::string> split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t end = line.find(separator, start);
    fields.push_back(
        line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

// The path is fixed at build time by KEELORY_OWNER_EVAL_DIR.
std::filesystem::path owner_eval_folder() { return KEELORY_OWNER_EVAL_DIR; }

std::vector<EvalManual> load_owner_manuals(const std::filesystem::path& folder,
                                           const std::filesystem::path& scratch) {
  std::vector<std::filesystem::path> files;
  // Only .json files are taken. They are sorted so the manual order does not depend on the order
  // of the directory listing.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "manuals")) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<EvalManual> manuals;
  for (const auto& file : files) {
    const std::string where = file.filename().string();
    // Parsing with exceptions off returns a discarded value on bad JSON, which is reported with
    // the file name. JSON errors raised during layout (a missing key, a wrong type) are rethrown
    // below with the file name; layout's own runtime_errors pass through unchanged.
    const json manual = json::parse(read_text(file), nullptr, false);
    if (manual.is_discarded()) throw std::runtime_error(where + ": not valid JSON");
    try {
      EvalManual out;
      out.filename = manual.at("file").get<std::string>();
      // The "system" key is optional and defaults to "Other".
      out.system_tag = manual.value("system", "Other");
      // The type is chosen from the "file" name alone: .docx means Word, and any other name means
      // PDF.
      if (out.filename.ends_with(".docx")) {
        out.content_type =
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
        out.bytes = docx_manual(manual, scratch / out.filename);
      } else {
        out.content_type = "application/pdf";
        out.bytes = pdf_manual(manual, where);
      }
      manuals.push_back(std::move(out));
    } catch (const json::exception& e) {
      throw std::runtime_error(where + ": " + e.what());
    }
  }
  return manuals;
}

std::vector<EvalQuestion> load_owner_questions(const std::filesystem::path& folder) {
  std::istringstream in(read_text(folder / "questions.tsv"));
  std::vector<EvalQuestion> questions;
  std::string line;
  std::getline(in, line);  // the header
  // Counting starts at 2 so error messages match the file's own line numbers after the header.
  // CRLF endings are trimmed and blank lines skipped.
  for (int number = 2; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const auto fields = split(line, '\t');
    // Fields are id, half, question, filename, page, fact, and any extra fields are ignored. An
    // empty page becomes 0, while a non-numeric page makes std::stoi throw.
    if (fields.size() < 6) {
      throw std::runtime_error("questions.tsv line " + std::to_string(number) +
                               ": expected 6 fields");
    }
    EvalQuestion question;
    question.id = fields[0];
    question.half = fields[1];
    question.question = fields[2];
    question.filename = fields[3];
    question.page = fields[4].empty() ? 0 : std::stoi(fields[4]);
    question.fact = fields[5];
    questions.push_back(std::move(question));
  }
  return questions;
}

}  // namespace keelory::server::chat::testing
