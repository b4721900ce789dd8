// keelory-scan-corpus: writes a scanned manual for the text recognition
// benchmark, and beside it what the scan says.
//
//   keelory-scan-corpus FOLDER PAGES [DPI]
//
// FOLDER/scan.pdf holds PAGES scanned pages (image only); FOLDER/page-N.jpg
// is the image of page N, the very bytes the PDF holds, and FOLDER/page-N.txt
// its words in reading order.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "docs/testing/scanned_pages.h"

int main(int argc, char** argv) {
  using namespace keelory::server::docs::testing;
  if (argc != 3 && argc != 4) {
    std::fputs("usage: keelory-scan-corpus FOLDER PAGES [DPI]\n", stderr);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const int pages = std::atoi(argv[2]);
  ScanDamage damage;
  if (argc == 4) damage.dpi = std::atoi(argv[3]);
  if (pages < 1 || damage.dpi < 50) {
    std::fputs("keelory-scan-corpus: PAGES must be 1 or more, DPI 50 or more\n", stderr);
    return 2;
  }
  std::filesystem::create_directories(folder);
  std::vector<PdfPage> scanned;
  for (int number = 1; number <= pages; ++number) {
    TypedPage typed = manual_page(number);
    damage.seed = static_cast<unsigned>(number);
    // Alternately a little clockwise and anticlockwise, as pages are fed.
    damage.skew_degrees = (number % 2 == 0 ? -1 : 1) * (0.3 + 0.1 * (number % 4));
    PdfPage page = scan_page(make_pdf({typed.page}), damage);
    const std::string name = "page-" + std::to_string(number);
    write_file(folder / (name + ".jpg"), page.grey_jpeg);
    write_file(folder / (name + ".txt"), typed.reading + "\n");
    scanned.push_back(std::move(page));
  }
  write_file(folder / "scan.pdf", make_pdf(scanned));
  return 0;
}
