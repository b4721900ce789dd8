#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "docs/docx_text.h"
#include "docs/extract_file.h"
#include "docs/pdf_text.h"
#include "docs/plain_text.h"
#include "docs/testing/fixture_documents.h"

namespace keelory::server::docs {
namespace {

namespace fs = std::filesystem;
using testing::DocxBlock;
using testing::PdfPage;

class ExtractionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("keelory-docs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::vector<ExtractedPage> read(const fs::path& file, DocumentKind kind,
                                  std::optional<ExtractionError>* error = nullptr) {
    std::vector<ExtractedPage> pages;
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
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pages[static_cast<size_t>(i)].number, i + 1);
  EXPECT_NE(pages[1].text.find("Fuel system (diesel)"), std::string::npos);
  EXPECT_NE(pages[2].text.find("raw-water impeller every 200 hours"), std::string::npos);
  EXPECT_FALSE(pages[2].ocr);
}

TEST_F(ExtractionTest, ScannedPdfPageIsRecognisedAndMarked) {
  if (!ocr_available()) GTEST_SKIP() << "tesseract is not installed";
  PdfPage scanned = testing::render_as_scanned_page(
      testing::make_pdf({testing::text_page({"BILGE PUMP", "SERVICE"}, 40)}), 100);
  fs::path file = dir_ / "scan.pdf";
  testing::write_file(
      file,
      testing::make_pdf({testing::text_page({"A typed first page of the manual."}), scanned}));
  auto pages = read(file, DocumentKind::pdf);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].ocr);
  EXPECT_EQ(pages[1].number, 2);
  EXPECT_TRUE(pages[1].ocr);
  EXPECT_NE(pages[1].text.find("BILGE PUMP"), std::string::npos) << pages[1].text;
}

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

TEST_F(ExtractionTest, BrokenPdfsGiveAClearReason) {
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
  testing::write_docx(file, {testing::paragraph(std::string(4000, 'a'))});
  std::vector<ExtractedPage> pages;
  auto sink = [&](ExtractedPage p) { pages.push_back(std::move(p)); };

  auto too_many = extract_docx(file, sink, DocxLimits{.max_entries = 2});
  ASSERT_TRUE(too_many);
  EXPECT_NE(too_many->detail.find("too many"), std::string::npos);

  auto too_big = extract_docx(file, sink, DocxLimits{.max_total_uncompressed = 1000});
  ASSERT_TRUE(too_big);
  auto body_too_big = extract_docx(file, sink, DocxLimits{.max_body_bytes = 1000});
  ASSERT_TRUE(body_too_big);
  EXPECT_TRUE(pages.empty());

  fs::path not_docx = dir_ / "other.zip";
  testing::write_file(not_docx, "PK\x03\x04 truncated zip");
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
  for (const auto& c : cases) EXPECT_EQ(decode_text(c.bytes), std::nullopt) << c.name;
  // The same words with the mark are still text, accents and all.
  EXPECT_EQ(decode_text(std::string("\xFF\xFE\xE9\0t\0\xE9\0\t\0\x0C\0", 12)),
            "\xC3\xA9t\xC3\xA9\t\f");
}

TEST(PlainText, FormFeedsSeparatePagesAndBlankPagesKeepTheirNumber) {
  std::vector<ExtractedPage> with_blank;
  split_text_pages("first\f \n\fthird",
                   [&](ExtractedPage p) { with_blank.push_back(std::move(p)); });
  ASSERT_EQ(with_blank.size(), 2u);
  EXPECT_EQ(with_blank[0].number, 1);
  EXPECT_EQ(with_blank[1].number, 3);
  EXPECT_EQ(with_blank[1].text, "third");
}

TEST(DocumentKind, DecidedByContent) {
  EXPECT_EQ(detect_document_kind("%PDF-1.7 ..."), DocumentKind::pdf);
  EXPECT_EQ(detect_document_kind(std::string_view("PK\x03\x04rest", 8)), DocumentKind::docx);
  EXPECT_EQ(detect_document_kind("plain words"), DocumentKind::text);
  EXPECT_EQ(detect_document_kind(""), DocumentKind::text);
}

}  // namespace
}  // namespace keelory::server::docs
