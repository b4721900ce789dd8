/*
 * Tests text extraction end to end on files that the fixture writers build in a temporary folder
 * for each test: PDFs with text and scanned pages, DOCX bodies, plain text in several encodings,
 * and broken inputs. ExtractionTest gives each test its own folder, plus a read helper that
 * gathers the pages extract_file hands to its callback. Tests that need the recogniser skip when
 * its English data is missing. The remaining tests call native_dpi, decode_text, split_text_pages,
 * extract_docx and detect_document_kind directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "docs/docx_text.h"
#include "docs/extract_file.h"
#include "docs/ocr_engine.h"
#include "docs/pdf_text.h"
#include "docs/plain_text.h"
#include "docs/scan_images.h"
#include "docs/testing/fixture_documents.h"
#include "docs/testing/scanned_pages.h"

namespace keelory::server::docs {
namespace {

namespace fs = std::filesystem;
using testing::DocxBlock;
using testing::PdfPage;

class ExtractionTest : public ::testing::Test {
 protected:
  // The folder name joins the process id and the test's name, so tests run at once in separate
  // processes, or one after another, do not share files.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("keelory-docs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  // TearDown runs after each test even when an assertion failed, so the folder goes either way.
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<ExtractedPage> read(const fs::path& file, DocumentKind kind,
                                  std::optional<ExtractionError>* error = nullptr) {
    std::vector<ExtractedPage> pages;
    // extract_file delivers pages through the callback and returns an optional error. When error
    // is null the result is dropped and only the pages come back.
    auto result = extract_file(file, kind, [&](ExtractedPage p) { pages.push_back(std::move(p)); });
    if (error != nullptr) *error = result;
    return pages;
  }

  fs::path dir_;
};

TEST_F(ExtractionTest, PdfKeepsPageNumbers) {
  fs::path file = dir_ / "manual.pdf";
  testing::write_file(file,
                      testing::make_pdf({
                          testing::text_page({"Introduction to the engine"}),
                          testing::text_page({"Fuel system (diesel) and filters"}),
                          testing::text_page({"Replace the raw-water impeller every 200 hours."}),
                      }));
  std::optional<ExtractionError> error;
  auto pages = read(file, DocumentKind::pdf, &error);
  ASSERT_FALSE(error);
  ASSERT_EQ(pages.size(), 3u);
  // Page numbers count from 1 in file order.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[static_cast<size_t>(i)].number, i + 1);
  // The parentheses survive because make_pdf escapes them in the content stream.
  EXPECT_NE(pages[1].text.find("Fuel system (diesel)"), std::string::npos);
  EXPECT_NE(pages[2].text.find("raw-water impeller every 200 hours"), std::string::npos);
  // A page with a text layer is not marked as recognised.
  EXPECT_FALSE(pages[2].ocr);
}

TEST_F(ExtractionTest, ScannedPdfPageIsRecognisedAndMarked) {
  if (!ocr_available()) GTEST_SKIP() << "the recogniser's English data is not installed";
  // A 40-point text page rendered at 100 dpi becomes an 850 x 1100 image. Stored as raw grey
  // pixels behind a typed page, it makes a second page with no text layer.
  PdfPage scanned = testing::render_as_scanned_page(
      testing::make_pdf({testing::text_page({"BILGE PUMP", "SERVICE"}, 40)}), 100);
  fs::path file = dir_ / "scan.pdf";
  testing::write_file(
      file,
      testing::make_pdf({testing::text_page({"A typed first page of the manual."}), scanned}));
  auto pages = read(file, DocumentKind::pdf);
  ASSERT_EQ(pages.size(), 2u);
  // Only the image page is recognised, and its number stays 2.
  EXPECT_FALSE(pages[0].ocr);
  EXPECT_EQ(pages[1].number, 2);
  EXPECT_TRUE(pages[1].ocr);
  EXPECT_NE(pages[1].text.find("BILGE PUMP"), std::string::npos) << pages[1].text;
}

// A service table (ruled, its head shaded) and a troubleshooting table as an
// office scanner gives them: 200 dpi, askew, specks, JPEG loss.
TEST_F(ExtractionTest, ScannedTablesAreReadRowByRowWithEachWordsPlaceAndCertainty) {
  if (!ocr_available()) GTEST_SKIP() << "the recogniser's English data is not installed";
  std::vector<PdfPage> scans;
  // Pages 2 and 3 of the manual are the service schedule and the troubleshooting table. Each gets
  // its own seed and a skew in the opposite direction.
  for (int number : {2, 3}) {
    testing::ScanDamage damage;
    damage.seed = static_cast<unsigned>(number);
    damage.skew_degrees = number == 2 ? 0.7 : -0.5;
    scans.push_back(
        testing::scan_page(testing::make_pdf({testing::manual_page(number).page}), damage));
  }
  const fs::path file = dir_ / "scan.pdf";
  testing::write_file(file, testing::make_pdf(scans));

  // Both pages are 1700 x 2200 images of a 612 x 792 page, so the shared size gives 1700 / (612 /
  // 72) = 200 dpi and not the 300 fallback.
  const std::vector<ImageSize> images = image_sizes_in(file);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(native_dpi(images, 612, 792, 300), 200) << "the scan is read at its own resolution";

  auto pages = read(file, DocumentKind::pdf);
  // Sorted by number so that index 0 is page 2 and index 1 is page 3, whatever order the callback
  // received them in.
  std::sort(pages.begin(), pages.end(), [](auto& a, auto& b) { return a.number < b.number; });
  ASSERT_EQ(pages.size(), 2u);
  // Lines of words only: a speck of dust read as a stop is no fault here.
  auto words_by_line = [](const std::string& text) {
    // Keeps letters and digits, turns any run of other characters into one space, drops spaces
    // before a line end and collapses blank lines. The leading and trailing newlines let a search
    // for "\nrow\n" match only a whole line. "Gearbox oil | Every 900 hours" becomes "Gearbox oil
    // Every 900 hours".
    std::string out = "\n";
    for (char c : text) {
      if (c == '\n') {
        while (out.ends_with(' ')) out.pop_back();
        if (!out.ends_with('\n')) out += '\n';
      } else if (std::isalnum(static_cast<unsigned char>(c))) {
        out += c;
      } else if (!out.ends_with(' ') && !out.ends_with('\n')) {
        out += ' ';
      }
    }
    return out + "\n";
  };
  const std::string schedule = words_by_line(pages[0].text);
  // Each row whole on its own line, cells left to right: a column read down
  // would part "Gearbox oil" from its interval.
  for (const char* row :
       {"\nItem Interval Action\n", "\nGearbox oil Every 900 hours Change gearbox oil\n",
        "\nValve clearance Every 2400 hours Adjust by a dealer\n"}) {
    EXPECT_NE(schedule.find(row), std::string::npos) << row << "in:\n" << pages[0].text;
  }
  EXPECT_NE(
      words_by_line(pages[1].text).find("\nWhite smoke Water in the fuel Drain the fuel filter\n"),
      std::string::npos)
      << pages[1].text;
  // A row's cells stand apart, as in any other table's text, so that a row
  // is one unit and its cells are not read as one sentence.
  for (const auto& [page, first, last] :
       {std::tuple{0, "Gearbox", "gearbox oil"}, std::tuple{1, "White smoke", "fuel filter"}}) {
    // Takes the line from the first cell's text to its end. Two '|' mean three cells held apart by
    // the separator on one line.
    const std::string& text = pages[static_cast<size_t>(page)].text;
    const size_t start = text.find(first);
    ASSERT_NE(start, std::string::npos) << text;
    const std::string line = text.substr(start, text.find('\n', start) - start);
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 2) << line;
    EXPECT_NE(line.find(last), std::string::npos) << line;
  }

  // Words carry where they are: the head's "Interval" in the second column,
  // near the top of the page; clean print is read with confidence.
  auto word = std::find_if(pages[0].words.begin(), pages[0].words.end(),
                           [](const RecognisedWord& w) { return w.text == "Interval"; });
  ASSERT_NE(word, pages[0].words.end());
  // x is a fraction of the page width. 226 / 612 is about 0.369, near the column placed at 220
  // points, and 0.02 spans about 12 points either way.
  EXPECT_NEAR(word->x, 226.0 / 612, 0.02);
  // y is measured from the top. The head row's top at 700 points is 92 points from the top; adding
  // 8 gives 100 / 792, about 0.126.
  EXPECT_NEAR(word->y, (792.0 - 700 + 8) / 792, 0.02);
  EXPECT_GT(word->width, 0.04f);
  EXPECT_GE(word->confidence, kUncertainBelow);
}

TEST(ScanImages, NativeResolutionComesFromTheImageOfThePagesShape) {
  struct Case {
    const char* name;
    std::vector<ImageSize> images;
    double width, height;
    int dpi;
  };
  // Traced: 1700 pixels over 8.5 inches is 200 dpi. The twice-seen 2550 x 3300 beats the single
  // 1700 x 2200 and the logo, giving 300. 2480 over 595 / 72 inches is about 300. The logo alone
  // lacks the page's shape, so the fallback 300 applies. 306 pixels would be 36 dpi yet 150 is
  // expected, and 10200 would be 1200 yet 600, so results are held between 150 and 600. A zero
  // page size gives the fallback.
  const std::vector<Case> cases = {
      {"letter at 200 dpi", {{1700, 2200}}, 612, 792, 200},
      {"the most common page-shaped image wins over a logo",
       {{400, 120}, {2550, 3300}, {2550, 3300}, {1700, 2200}},
       612,
       792,
       300},
      {"A4 at 300 dpi", {{2480, 3508}}, 595, 842, 300},
      {"no image of the page's shape", {{400, 120}}, 612, 792, 300},
      {"a thumbnail is read larger", {{306, 396}}, 612, 792, 150},
      {"a huge scan is read smaller", {{10200, 13200}}, 612, 792, 600},
      {"no page size", {{1700, 2200}}, 0, 0, 300},
  };
  for (const auto& c : cases)
    EXPECT_EQ(native_dpi(c.images, c.width, c.height, 300), c.dpi) << c.name;
}

// A text file whose leading byte order mark is followed by bytes that are not text gives no pages
// and an error that calls it binary.
TEST_F(ExtractionTest, BinaryBehindAUtf16MarkIsUnreadableNotText) {
  fs::path file = dir_ / "notes.txt";
  testing::write_file(file, std::string("\xFF\xFE\x7F"
                                        "ELF\x02\x01\x01\0\0\0\0\0",
                                        14));
  std::optional<ExtractionError> error;
  EXPECT_TRUE(read(file, DocumentKind::text, &error).empty());
  ASSERT_TRUE(error);
  EXPECT_NE(error->detail.find("binary"), std::string::npos);
}

// Each broken file must give no pages. An error may be absent, but one that is given must carry a
// reason.
TEST_F(ExtractionTest, BrokenPdfsGiveAClearReason) {
  // A third of a valid file keeps the header and some objects but loses the cross-reference table
  // and trailer at its end.
  std::string good = testing::make_pdf({testing::text_page({"text"})});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 3)},
      {"empty", ""},
      {"garbage", "%PDF-1.4\n\x01\x02 not a pdf at all"},
  };
  for (const auto& c : cases) {
    fs::path file = dir_ / (std::string(c.name) + ".pdf");
    testing::write_file(file, c.bytes);
    std::optional<ExtractionError> error;
    auto pages = read(file, DocumentKind::pdf, &error);
    EXPECT_TRUE(pages.empty()) << c.name;
    if (error) {
      EXPECT_FALSE(error->detail.empty()) << c.name;
    }
  }
}

TEST_F(ExtractionTest, DocxReadsHeadingsParagraphsAndTablesInOrderAcrossPageBreaks) {
  fs::path file = dir_ / "manual.docx";
  testing::write_docx(
      file, {
                testing::paragraph("Cooling system", "Heading1"),
                testing::paragraph("Check the coolant level daily & top up."),
                testing::table_row({"Impeller", "Every 200 hours"}),
                testing::after_page_break(testing::paragraph("Electrical system", "Heading1")),
                testing::paragraph("Inspect battery terminals monthly."),
            });
  std::optional<ExtractionError> error;
  auto pages = read(file, DocumentKind::docx, &error);
  ASSERT_FALSE(error) << error->detail;
  // The page break starts page 2. Paragraphs are separated by a blank line and the table row's
  // cells by " | ", and the escaped & comes back as written.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].number, 1);
  EXPECT_EQ(
      pages[0].text,
      "Cooling system\n\nCheck the coolant level daily & top up.\n\nImpeller | Every 200 hours");
  EXPECT_EQ(pages[1].number, 2);
  EXPECT_EQ(pages[1].text, "Electrical system\n\nInspect battery terminals monthly.");
}

TEST_F(ExtractionTest, DocxLimitsAreCheckedBeforeUnzipping) {
  fs::path file = dir_ / "big.docx";
  // A body of 4000 letters passes the 1000-byte limits, and the three entries that write_docx
  // writes pass a limit of 2.
  testing::write_docx(file, {testing::paragraph(std::string(4000, 'a'))});
  std::vector<ExtractedPage> pages;
  auto sink = [&](ExtractedPage p) { pages.push_back(std::move(p)); };

  // DocxLimits fields not named keep their defaults, so each call tests one limit.
  auto too_many = extract_docx(file, sink, DocxLimits{.max_entries = 2});
  ASSERT_TRUE(too_many);
  EXPECT_NE(too_many->detail.find("too many"), std::string::npos);

  auto too_big = extract_docx(file, sink, DocxLimits{.max_total_uncompressed = 1000});
  ASSERT_TRUE(too_big);
  auto body_too_big = extract_docx(file, sink, DocxLimits{.max_body_bytes = 1000});
  ASSERT_TRUE(body_too_big);
  // No limit case reaches the sink.
  EXPECT_TRUE(pages.empty());

  fs::path not_docx = dir_ / "other.zip";
  testing::write_file(not_docx, "PK\x03\x04 truncated zip");
  // A file with the zip signature but no valid archive still gives an error.
  EXPECT_TRUE(extract_docx(not_docx, sink));
}

TEST(PlainText, DecodesEveryEncodingWithoutFailing) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"utf8", "caf\xC3\xA9 oil", "caf\xC3\xA9 oil"},
      {"utf8 bom", "\xEF\xBB\xBFhello", "hello"},
      {"utf16le bom", std::string("\xFF\xFEh\0i\0", 6), "hi"},
      {"utf16be bom", std::string("\xFE\xFF\0h\0i", 6), "hi"},
      {"windows-1252", "caf\xE9 \x93quoted\x94", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D"},
      {"undefined in 1252", "a\x81z", "a\xC2\x81z"},
      {"crlf and controls", std::string("a\r\nb\rc\0d\x07", 9), "a\nb\ncd"},
      {"empty", "", ""},
      {"utf16 with a bom only", "\xFF\xFE", ""},
  };
  // decode_text strips byte order marks and reads bytes that are not valid UTF-8 as windows-1252.
  // It turns CR LF and a lone CR into LF and drops NUL and BEL. An empty input, or a mark alone,
  // gives an empty string.
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), c.expected) << c.name;
}

TEST(PlainText, BinaryDataBehindAUtf16MarkIsNotText) {
  const std::string elf(
      "\x7F"
      "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3E\0",
      20);
  std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"program after le mark", "\xFF\xFE" + elf},
      {"image after be mark", "\xFE\xFF" + png},
      {"odd length", std::string("\xFF\xFEh\0i", 5)},
      {"unpaired surrogate", std::string("\xFF\xFEh\0\x00\xD8i\0", 8)},
      {"private use", std::string("\xFF\xFE\x00\xE0\x01\xE0", 6)},
      {"noncharacter", std::string("\xFE\xFF\xFF\xFE", 4)},
  };
  // Each case gives nullopt: an odd byte count, an unpaired surrogate, and private-use and
  // noncharacter code points all count as not text.
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), std::nullopt) << c.name;
  // The same words with the mark are still text, accents and all.
  EXPECT_EQ(decode_text(std::string("\xFF\xFE\xE9\0t\0\xE9\0\t\0\x0C\0", 12)),
            "\xC3\xA9t\xC3\xA9\t\f");
}

TEST(PlainText, FormFeedsSeparatePagesAndBlankPagesKeepTheirNumber) {
  std::vector<ExtractedPage> with_blank;
  // Form feeds split this into three pages. The second holds only white space and is not
  // delivered, and the third keeps number 3 rather than becoming 2.
  split_text_pages("first\f \n\fthird",
                   [&](ExtractedPage p) { with_blank.push_back(std::move(p)); });
  ASSERT_EQ(with_blank.size(), 2u);
  EXPECT_EQ(with_blank[0].number, 1);
  EXPECT_EQ(with_blank[1].number, 3);
  EXPECT_EQ(with_blank[1].text, "third");
}

TEST(DocumentKind, DecidedByContent) {
  // The kind comes from the leading bytes, not the file name, and an empty input is text.
  EXPECT_EQ(detect_document_kind("%PDF-1.7 ..."), DocumentKind::pdf);
  EXPECT_EQ(detect_document_kind(std::string_view("PK\x03\x04rest", 8)), DocumentKind::docx);
  EXPECT_EQ(detect_document_kind("plain words"), DocumentKind::text);
  EXPECT_EQ(detect_document_kind(""), DocumentKind::text);
}

}  // namespace
}  // namespace keelory::server::docs
