#include "docs/pdf_words.h"

#include <PDFDoc.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include "core/text.h"

namespace keelory::server::docs {
namespace {

// A character of poppler's text as UTF-8; a value that is no character (half
// of a UTF-16 pair, beyond the last plane) becomes U+FFFD.
void append_character(std::string& out, Unicode c) {
  if ((c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) c = 0xFFFD;
  append_utf8(out, static_cast<char32_t>(c));
}

}  // namespace

struct PdfTextLayer::Document {
  std::unique_ptr<PDFDoc> pdf;
};

PdfTextLayer::PdfTextLayer(const std::filesystem::path& file)
    : document_(std::make_unique<Document>()) {
  document_->pdf = std::make_unique<PDFDoc>(std::make_unique<GooString>(file.string()));
}

PdfTextLayer::~PdfTextLayer() = default;

bool PdfTextLayer::ok() const { return document_->pdf->isOk(); }

int PdfTextLayer::pages() const { return ok() ? document_->pdf->getNumPages() : 0; }

std::vector<PageWord> PdfTextLayer::words(int index) const {
  std::vector<PageWord> words;
  if (index < 0 || index >= pages()) return words;
  // As the C++ wrapper lays a page out for its word list: 72 dpi, upright,
  // the media box uncropped, so the boxes are in points.
  TextOutputDev device(nullptr, false, 0, false, false);
  if (!device.isOk()) return words;
  document_->pdf->displayPage(&device, index + 1, 72, 72, 0, false, false, false);
  const std::unique_ptr<TextWordList> list = device.makeWordList();
  if (!list) return words;
  words.reserve(static_cast<std::size_t>(list->getLength()));
  for (int w = 0; w < list->getLength(); ++w) {
    const TextWord* word = list->get(w);
    PageWord out;
    out.text.reserve(static_cast<std::size_t>(word->getLength()));
    for (int c = 0; c < word->getLength(); ++c) append_character(out.text, *word->getChar(c));
    word->getBBox(&out.left, &out.top, &out.right, &out.bottom);
    words.push_back(std::move(out));
  }
  return words;
}

}  // namespace keelory::server::docs
