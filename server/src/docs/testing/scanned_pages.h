#pragma once

#include <string>
#include <vector>

#include "docs/testing/fixture_documents.h"

// Scanned pages as an office scanner makes them from typed pages: the page
// drawn at the scanner's resolution, a slight skew, specks of dust and the
// loss of JPEG compression. For tests and the benchmark of text recognition.
namespace keelory::server::docs::testing {

struct ScanDamage {
  int dpi = 200;
  double skew_degrees = 0.6;
  // Dark specks per million pixels (a few pixels each).
  double specks_per_million = 120;
  int jpeg_quality = 60;
  unsigned seed = 1;
};

// The first page of `pdf_bytes`, scanned: an image-only page that holds the
// scan as a grey JPEG at its own resolution (`image_width` x `image_height`
// pixels over a 612 x 792 point page).
PdfPage scan_page(const std::string& pdf_bytes, const ScanDamage& damage = {});

// A typed page of a manual for a scan corpus, with the words it holds in the
// order a reader reads them (a table row by row).
struct TypedPage {
  PdfPage page;
  std::string reading;
};

// The four kinds of page of a scanned engine manual, by `number` modulo 4:
// prose, a ruled service table with a shaded head, a troubleshooting table,
// and numbered steps. `number` also varies the figures, so no two pages of a
// long corpus are alike.
TypedPage manual_page(int number);

}  // namespace keelory::server::docs::testing
