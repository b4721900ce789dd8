/*
 * Sends a file to the reader for its kind. PDF and DOCX go to their own extractors, while text is
 * read whole, decoded and split into pages for the sink. An error comes back as a detail a user
 * can act on; an empty result means every page was delivered.
 */
#include "docs/extract_file.h"

#include <fstream>
#include <iterator>
#include <string>

#include "docs/docx_text.h"
#include "docs/plain_text.h"

namespace keelory::server::docs {

std::optional<ExtractionError> extract_file(const std::filesystem::path& file, DocumentKind kind,
                                            const PageSink& sink, const PdfOptions& pdf) {
  switch (kind) {
    case DocumentKind::pdf:
      return extract_pdf(file, sink, pdf);
    case DocumentKind::docx:
      // DOCX is read under the default DocxLimits.
      return extract_docx(file, sink);
    case DocumentKind::text: {
      std::ifstream in(file, std::ios::binary);
      if (!in) return ExtractionError{"The file could not be opened."};
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // Only bad() means a failed read; reaching end of file is expected here.
      if (in.bad()) return ExtractionError{"The file could not be read."};
      const auto text = decode_text(bytes);
      if (!text) {
        return ExtractionError{"The file begins like UTF-16 text but holds binary data."};
      }
      split_text_pages(*text, sink);
      return std::nullopt;
    }
  }
  // Every case returns, so this line runs only for a value outside the enum.
  return ExtractionError{"Unknown document kind."};
}

}  // namespace keelory::server::docs
