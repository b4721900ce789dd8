#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Writers of small, real documents for tests and the benchmark corpus: each
// produces a file that the ordinary readers open, so no fixture file needs to
// be kept in the repository.
namespace keelory::server::docs::testing {

// Text drawn at a point of the page, in PDF points from the bottom-left corner
// of a 612 x 792 page: for layouts that are not a single column, such as a
// header with two blocks side by side or a table whose columns are apart.
struct PlacedText {
  double x = 0;
  double y = 0;
  std::string text;
  double font_size = 11;
};

// A rectangle filled in grey (0 black, 1 white), drawn under the text: the
// shaded head of a table, or a thin one for a ruled line.
struct FilledRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double grey = 0;
};

// A page of a PDF: either lines of text in Helvetica (flowing from the top
// left, then any placed text) over any filled rectangles, or an 8-bit grey
// image covering the page (a "scanned" page without a text layer).
struct PdfPage {
  std::vector<std::string> lines;
  double font_size = 11;
  int image_width = 0;
  int image_height = 0;
  std::string grey_pixels;  // image_width * image_height bytes when set
  std::string grey_jpeg;    // or the image as a grey JPEG of that size
  std::vector<PlacedText> placed;
  std::vector<FilledRect> rects;
};

inline PdfPage text_page(std::vector<std::string> lines, double font_size = 11) {
  PdfPage page;
  page.lines = std::move(lines);
  page.font_size = font_size;
  return page;
}

inline PdfPage placed_page(std::vector<PlacedText> placed) {
  PdfPage page;
  page.placed = std::move(placed);
  return page;
}

// Latin-1 text only: the fixture uses the standard Helvetica encoding.
std::string make_pdf(const std::vector<PdfPage>& pages);

// Renders the first page of a PDF to a grey image at `dpi` (for building
// image-only pages out of text pages).
PdfPage render_as_scanned_page(const std::string& pdf_bytes, double dpi);

// A paragraph of a DOCX body: plain text, or a table row when `cells` is set.
struct DocxBlock {
  std::string text;
  std::string style;               // e.g. "Heading1"
  std::vector<std::string> cells;  // a one-row table when not empty
  bool page_break_before = false;  // an explicit page break before it
};

inline DocxBlock paragraph(std::string text, std::string style = {}) {
  DocxBlock block;
  block.text = std::move(text);
  block.style = std::move(style);
  return block;
}
inline DocxBlock table_row(std::vector<std::string> cells) {
  DocxBlock block;
  block.cells = std::move(cells);
  return block;
}
inline DocxBlock after_page_break(DocxBlock block) {
  block.page_break_before = true;
  return block;
}

// A minimal Word document ([Content_Types].xml, relationships, body).
void write_docx(const std::filesystem::path& file, const std::vector<DocxBlock>& blocks);

void write_file(const std::filesystem::path& file, const std::string& bytes);

}  // namespace keelory::server::docs::testing
