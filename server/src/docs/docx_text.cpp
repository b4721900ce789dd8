/*
 * Reads the text of a .docx with libzip and pugixml. extract_docx checks the entry count and the
 * declared uncompressed sizes against limits. It reads word/document.xml refusing anything past
 * its stated size, parses it, and hands the body to BodyWalker. The walker gathers paragraph and
 * table text into a page buffer. It cuts pages at explicit page breaks, or at last-rendered page
 * breaks when the file has any, and passes each non-empty page to the sink in order.
 */
#include "docs/docx_text.h"

#include <zip.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "core/text.h"
#include "docs/table_cells.h"

namespace keelory::server::docs {
namespace {

// zip_discard closes the archive without writing anything back.
struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipCloser>;

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipEntry = std::unique_ptr<zip_file_t, ZipFileCloser>;

constexpr const char* kBody = "word/document.xml";

ExtractionError not_a_docx() { return {"The file is not a readable Word document (.docx)."}; }

// Walks the body in document order and cuts pages at page breaks.
class BodyWalker {
 public:
  // The sink is held by reference and must outlive the walker.
  BodyWalker(const PageSink& sink, bool use_rendered_breaks)
      : sink_(sink), use_rendered_breaks_(use_rendered_breaks) {}

  // At block level only paragraphs, tables and content controls are read; a content control is
  // read through its sdtContent.
  void walk_block_container(const pugi::xml_node& container) {
    for (pugi::xml_node child : container.children()) {
      std::string_view name = child.name();
      if (name == "w:p") {
        paragraph(child);
      } else if (name == "w:tbl") {
        table(child);
      } else if (name == "w:sdt") {
        walk_block_container(child.child("w:sdtContent"));
      }
    }
  }

  void finish() { flush_page(); }

 private:
  void paragraph(const pugi::xml_node& p) {
    // With rendered breaks in use, page-break-before is ignored, so a page is not cut twice.
    if (!use_rendered_breaks_ && p.child("w:pPr").child("w:pageBreakBefore")) new_page();
    std::string line;
    collect_runs(p, line);
    append_line(line);
  }

  // Text of runs, including those inside hyperlinks, insertions and fields.
  void collect_runs(const pugi::xml_node& node, std::string& line) {
    for (pugi::xml_node child : node.children()) {
      std::string_view name = child.name();
      if (name == "w:t") {
        line += child.text().get();
      } else if (name == "w:tab") {
        line += '\t';
      } else if (name == "w:br" || name == "w:cr") {
        // Only type="page" cuts a page; any other break becomes a newline within the line.
        if (std::string_view(child.attribute("w:type").value()) == "page") {
          if (!use_rendered_breaks_) {
            append_line(line);
            line.clear();
            new_page();
          }
        } else {
          line += '\n';
        }
      } else if (name == "w:lastRenderedPageBreak") {
        if (use_rendered_breaks_) {
          append_line(line);
          line.clear();
          new_page();
        }
      } else if (name == "w:del" || name == "w:instrText" || name == "w:pPr" || name == "w:rPr") {
        // Deleted text and field codes are not part of what the reader sees.
      } else {
        // Any other element is searched for runs, so text in hyperlinks, insertions and similar
        // wrappers is kept.
        collect_runs(child, line);
      }
    }
  }

  void table(const pugi::xml_node& tbl) {
    for (pugi::xml_node row : tbl.children("w:tr")) {
      std::vector<std::string> cells;
      for (pugi::xml_node cell : row.children("w:tc")) {
        std::string cell_text;
        for (pugi::xml_node p : cell.children("w:p")) {
          std::string part;
          collect_runs(p, part);
          if (part.empty()) continue;
          if (!cell_text.empty()) cell_text += ' ';
          cell_text += part;
        }
        // Empty cells before the first with text are left out.
        if (!cells.empty() || !cell_text.empty()) cells.push_back(std::move(cell_text));
      }
      append_line(join_cells(cells));
    }
  }

  void append_line(const std::string& line) {
    // Lines of only white space are dropped, so no empty passage is made.
    if (trim(line).empty()) return;
    // A blank line between paragraphs keeps them apart as separate passages.
    if (!page_text_.empty()) page_text_ += "\n\n";
    page_text_ += line;
  }

  void new_page() {
    flush_page();
    // The number advances even when nothing was flushed, so after two breaks in a row the next
    // text lands on page 3.
    ++page_number_;
  }

  void flush_page() {
    if (!page_text_.empty()) sink_(ExtractedPage{page_number_, std::move(page_text_), false});
    // The buffer is cleared after the move, so the next page starts empty.
    page_text_.clear();
  }

  const PageSink& sink_;
  bool use_rendered_breaks_;
  int page_number_ = 1;
  std::string page_text_;
};

}  // namespace

std::optional<ExtractionError> extract_docx(const std::filesystem::path& file, const PageSink& sink,
                                            const DocxLimits& limits) {
  int error_code = 0;
  // ZIP_CHECKCONS asks libzip for extra consistency checks when it opens the archive.
  ZipArchive archive(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code));
  if (!archive) return not_a_docx();

  zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  // A negative count is libzip's error result.
  if (entries < 0 || entries > limits.max_entries) {
    return ExtractionError{"The Word document holds too many parts to be read safely."};
  }
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return not_a_docx();
    }
    // Entries without a declared size add nothing. The sum is checked after each entry, so a large
    // archive is refused early.
    if ((stat.valid & ZIP_STAT_SIZE) != 0) total += stat.size;
    if (total > limits.max_total_uncompressed) {
      return ExtractionError{"The Word document unpacks to more data than can be read safely."};
    }
  }

  zip_int64_t index = zip_name_locate(archive.get(), kBody, 0);
  if (index < 0) return not_a_docx();
  zip_stat_t body_stat;
  zip_stat_init(&body_stat);
  if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &body_stat) != 0 ||
      (body_stat.valid & ZIP_STAT_SIZE) == 0) {
    return not_a_docx();
  }
  if (body_stat.size > limits.max_body_bytes) {
    return ExtractionError{"The Word document's text is too large to be read safely."};
  }

  ZipEntry entry(zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
  if (!entry) return not_a_docx();
  // Read one byte more than declared: an entry that inflates past its stated
  // size is refused instead of being trusted.
  std::string xml(static_cast<size_t>(body_stat.size) + 1, '\0');
  size_t filled = 0;
  while (filled < xml.size()) {
    // zip_fread may return fewer bytes than asked, so the loop reads until the buffer is full or
    // the entry ends.
    zip_int64_t n = zip_fread(entry.get(), xml.data() + filled, xml.size() - filled);
    if (n < 0) return not_a_docx();
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  // More bytes than declared means the entry inflated past its stated size.
  if (filled > body_stat.size) return not_a_docx();
  xml.resize(filled);

  pugi::xml_document doc;
  // parse_ws_pcdata keeps text nodes of only white space, so a w:t holding a single space between
  // words is not lost.
  if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    return not_a_docx();
  }
  pugi::xml_node body = doc.child("w:document").child("w:body");
  if (!body) return not_a_docx();

  // The choice is made once for the whole body: a single lastRenderedPageBreak anywhere switches
  // all page cutting to rendered breaks.
  bool rendered_breaks = static_cast<bool>(body.find_node([](const pugi::xml_node& n) {
    return std::string_view(n.name()) == "w:lastRenderedPageBreak";
  }));
  BodyWalker walker(sink, rendered_breaks);
  walker.walk_block_container(body);
  // Hands the last page, which no break closed, to the sink.
  walker.finish();
  return std::nullopt;
}

}  // namespace keelory::server::docs
