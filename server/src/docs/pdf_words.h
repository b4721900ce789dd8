#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace keelory::server::docs {

// A word of a page's text layer and its box, in points from the page's top
// left.
struct PageWord {
  double left = 0;
  double right = 0;
  double top = 0;
  double bottom = 0;
  std::string text;  // UTF-8
};

// The words of a PDF's pages, read through poppler's own text layer rather
// than its C++ wrapper: the wrapper's word list builds an object per word
// with a box per character and converts each word's text through iconv
// twice, which cost more than laying the page's text out. The words and
// their boxes are the same.
//
// The C++ wrapper's document must stay open while this is used: it keeps
// poppler's global settings (the text encoding among them) alive.
class PdfTextLayer {
 public:
  explicit PdfTextLayer(const std::filesystem::path& file);
  ~PdfTextLayer();
  PdfTextLayer(const PdfTextLayer&) = delete;
  PdfTextLayer& operator=(const PdfTextLayer&) = delete;

  // False when the file could not be opened this way.
  bool ok() const;
  int pages() const;
  // The words of page `index` (from 0), in the order poppler reads them.
  std::vector<PageWord> words(int index) const;

 private:
  struct Document;
  std::unique_ptr<Document> document_;
};

}  // namespace keelory::server::docs
