/*
 * Builds small PDF and DOCX files in memory for tests. make_pdf lays out each PdfPage as text,
 * rectangles or one grey image through PdfBuilder, which numbers objects up front and records
 * their byte offsets as they are written, so that finish can emit the cross-reference table.
 * render_as_scanned_page goes the other way: it rasterises a built PDF with poppler into packed
 * grey pixels that make_pdf can wrap as an image-only page. write_docx assembles the three parts a
 * Word reader needs and zips them with libzip.
 */
#include "docs/testing/fixture_documents.h"

#include <poppler-document.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace keelory::server::docs::testing {
namespace {

// Wraps text as a PDF literal string. Parentheses and backslashes get a backslash so that
// "(diesel)" does not end the string early; other bytes pass as they are.
std::string pdf_string(const std::string& text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// Escapes the characters that would break element text or a quoted attribute value, such as the
// "&" in "daily & top up".
std::string xml_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Assembles a PDF body whose objects may be written in any order. reserve hands out the next
// object number, starting at 1 because 0 is the free head of the xref. define writes an object and
// records its byte offset, and finish writes the xref and trailer. A reserved id left undefined
// keeps offset 0 in its xref entry.
class PdfBuilder {
 public:
  int reserve() {
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size());
  }
  void define(int id, const std::string& body) {
    // Id n lives at index n - 1. The offset is taken before appending, so it is where "n 0 obj"
    // starts.
    offsets_[static_cast<size_t>(id - 1)] = out_.size();
    out_ += std::to_string(id) + " 0 obj\n" + body + "\nendobj\n";
  }
  std::string finish(int root) {
    size_t xref = out_.size();
    // The table covers object 0 plus every reserved id, so with three objects the header reads "0
    // 4". Each entry is exactly 20 bytes: ten digits, a space, five digits, a space, the letter n,
    // a space and a newline.
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets_) {
      char line[32];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
      out_ += line;
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
            std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // Moves the buffer out, so a builder yields one file and is not used again after finish.
    return std::move(out_);
  }

 private:
  std::string out_ = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets_;
};

// /Length is the exact byte count of data, so binary image bytes need no escaping.
std::string stream(const std::string& dict_entries, const std::string& data) {
  return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

}  // namespace

std::string make_pdf(const std::vector<PdfPage>& pages) {
  PdfBuilder pdf;
  // Catalog, page tree and font take ids 1 to 3 before any page, since each page refers to the
  // tree and the font by number before they are defined.
  int catalog = pdf.reserve();
  int page_tree = pdf.reserve();
  int font = pdf.reserve();
  std::string kids;
  for (const PdfPage& page : pages) {
    int page_id = pdf.reserve();
    int content_id = pdf.reserve();
    kids += std::to_string(page_id) + " 0 R ";
    std::string resources;
    std::string content;
    // A page with image bytes ignores its lines, placed text and rectangles, and the shared font
    // is left out of its resources.
    if (!page.grey_pixels.empty() || !page.grey_jpeg.empty()) {
      int image_id = pdf.reserve();
      // A JPEG takes precedence when both image fields are set.
      const bool jpeg = !page.grey_jpeg.empty();
      pdf.define(image_id, stream("/Type /XObject /Subtype /Image /Width " +
                                      std::to_string(page.image_width) + " /Height " +
                                      std::to_string(page.image_height) +
                                      " /ColorSpace /DeviceGray /BitsPerComponent 8" +
                                      (jpeg ? " /Filter /DCTDecode" : ""),
                                  jpeg ? page.grey_jpeg : page.grey_pixels));
      resources = "<< /XObject << /Im1 " + std::to_string(image_id) + " 0 R >> >>";
      // The cm matrix scales the image's unit square to the whole 612 x 792 page whatever its
      // pixel size, so the pixel count alone sets the resolution: 1700 x 2200 pixels is 200 dpi.
      content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
    } else {
      resources = "<< /Font << /F1 " + std::to_string(font) + " 0 R >> >>";
      std::ostringstream text;
      // Rectangles come first in the stream, so text painted later lies over them. q and Q keep
      // each fill colour from carrying over into the text.
      for (const FilledRect& rect : page.rects) {
        text << "q " << rect.grey << " g " << rect.x << ' ' << rect.y << ' ' << rect.width << ' '
             << rect.height << " re f Q\n";
      }
      // Lines flow down from 56, 740 with a leading of 1.3 times the font size, 14.3 points at 11.
      // T* after each Tj moves to the next line.
      text << "BT /F1 " << page.font_size << " Tf " << page.font_size * 1.3 << " TL 56 740 Td\n";
      for (const std::string& line : page.lines) text << pdf_string(line) << " Tj T*\n";
      text << "ET";
      // Each placed text gets its own BT block, so its Td counts from the page origin and not from
      // the flowing lines.
      for (const PlacedText& placed : page.placed) {
        text << "\nBT /F1 " << placed.font_size << " Tf " << placed.x << ' ' << placed.y << " Td "
             << pdf_string(placed.text) << " Tj ET";
      }
      content = text.str();
    }
    pdf.define(page_id, "<< /Type /Page /Parent " + std::to_string(page_tree) +
                            " 0 R /MediaBox [0 0 612 792] /Resources " + resources + " /Contents " +
                            std::to_string(content_id) + " 0 R >>");
    pdf.define(content_id, stream("", content));
  }
  // Catalog and page tree can only be written now that every page id is known.
  pdf.define(catalog, "<< /Type /Catalog /Pages " + std::to_string(page_tree) + " 0 R >>");
  pdf.define(page_tree,
             "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  pdf.define(font,
             "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
             "/Encoding /WinAnsiEncoding >>");
  // The catalog's id becomes /Root in the trailer.
  return pdf.finish(catalog);
}

// Throws when poppler cannot load the bytes or finds no page.
PdfPage render_as_scanned_page(const std::string& pdf_bytes, double dpi) {
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(pdf_bytes.data(), static_cast<int>(pdf_bytes.size())));
  if (!doc || doc->pages() < 1) throw std::runtime_error("fixture PDF does not load");
  std::unique_ptr<poppler::page> page(doc->create_page(0));
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  // A 612 x 792 point page at 100 dpi gives 850 x 1100 pixels.
  poppler::image image = renderer.render_page(page.get(), dpi, dpi);
  PdfPage scanned;
  scanned.image_width = image.width();
  scanned.image_height = image.height();
  const char* data = image.const_data();
  // Poppler's rows may carry padding past the width, so each row is copied by itself at
  // bytes_per_row steps. This leaves grey_pixels packed to image_width * image_height bytes, as
  // make_pdf expects.
  for (int y = 0; y < image.height(); ++y) {
    scanned.grey_pixels.append(
        data + static_cast<size_t>(y) * static_cast<size_t>(image.bytes_per_row()),
        static_cast<size_t>(image.width()));
  }
  return scanned;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  // Truncates an existing file. The stream state checked after the write covers both a failed open
  // and a failed write.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_docx(const std::filesystem::path& file, const std::vector<DocxBlock>& blocks) {
  std::string body;
  for (const DocxBlock& block : blocks) {
    // A block with cells becomes a one-row table; its text, style and page break are not written.
    if (!block.cells.empty()) {
      body += "<w:tbl><w:tr>";
      for (const auto& cell : block.cells) {
        body += "<w:tc><w:p><w:r><w:t>" + xml_escape(cell) + "</w:t></w:r></w:p></w:tc>";
      }
      body += "</w:tr></w:tbl>";
      continue;
    }
    body += "<w:p>";
    if (!block.style.empty()) body += "<w:pPr><w:pStyle w:val=\"" + block.style + "\"/></w:pPr>";
    // The break run sits inside the paragraph before its text, so the paragraph opens the new
    // page.
    if (block.page_break_before) body += "<w:r><w:br w:type=\"page\"/></w:r>";
    // xml:space preserve keeps leading and trailing spaces of the text.
    body += "<w:r><w:t xml:space=\"preserve\">" + xml_escape(block.text) + "</w:t></w:r></w:p>";
  }
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body>" +
      body + "</w:body></w:document>";
  const std::string content_types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

  // zip_discard drops the archive without writing it, so a throw before zip_close finishes
  // nothing.
  struct Discard {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  int error = 0;
  std::unique_ptr<zip_t, Discard> archive(
      zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error));
  if (!archive) throw std::runtime_error("cannot create " + file.string());
  const std::vector<std::pair<const char*, const std::string*>> entries = {
      {"[Content_Types].xml", &content_types},
      {"_rels/.rels", &rels},
      {"word/document.xml", &document}};
  for (const auto& [name, data] : entries) {
    // With freep 0 the archive does not own the buffers, and libzip reads them when the archive is
    // written at zip_close. The three strings are locals of this function and so outlive that
    // call.
    zip_source_t* source = zip_source_buffer(archive.get(), data->data(), data->size(), 0);
    if (source == nullptr || zip_file_add(archive.get(), name, source, ZIP_FL_OVERWRITE) < 0) {
      zip_source_free(source);  // only freed here when the archive did not take it
      throw std::runtime_error("cannot add to " + file.string());
    }
  }
  // On failure the archive is still held, and the deleter discards it as the exception leaves.
  if (zip_close(archive.get()) != 0) throw std::runtime_error("cannot finish " + file.string());
  (void)archive.release();  // zip_close freed it
}

}  // namespace keelory::server::docs::testing
