#pragma once

#include <functional>
#include <string>
#include <vector>

namespace keelory::server::docs {

// The kinds of document whose text the server can read. The kind is decided
// from the file's content, never from its name.
enum class DocumentKind { pdf, docx, text };

// Decides the kind from the first bytes of a file: "%PDF-" is a PDF, a zip
// archive is taken for a DOCX (its content is checked when it is read), and
// anything else is read as text.
DocumentKind detect_document_kind(std::string_view head);

// A word recognised on a page image: how sure the recogniser was (0-100) and
// where it is, in fractions of the page's width and height from the top left.
struct RecognisedWord {
  std::string text;
  int confidence = 0;
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// One page of extracted text. Pages are numbered from 1 as the document shows
// them; `ocr` tells that the text was recognised from the page's image, and
// then `words` holds the words it was read from.
struct ExtractedPage {
  int number = 0;
  std::string text;
  bool ocr = false;
  std::vector<RecognisedWord> words = {};
};

// Receives pages as the extractor produces them, so that what was read before a
// limit was hit is not lost.
using PageSink = std::function<void(ExtractedPage)>;

// Why a file's text could not be read, in words a user can act on.
struct ExtractionError {
  std::string detail;
};

}  // namespace keelory::server::docs
