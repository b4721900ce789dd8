/*
 * Tests that SandboxedExtractor runs extraction in a separate worker program and turns a worker
 * that hangs, crashes, floods output or cannot start into a result with a status and a readable
 * detail, rather than a failure of the caller. Each test gets its own directory from the fixture,
 * and writes its input documents and any script workers there. Script workers are shell scripts
 * that print lines of the worker protocol (one JSON object per line with a "type") and then
 * misbehave, so that the wall clock, text size and per-page OCR limits in ExtractionLimits can be
 * checked. The real worker is the program named by KEELORY_EXTRACT_WORKER.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "docs/child_process.h"
#include "docs/sandboxed_extractor.h"
#include "docs/testing/fixture_documents.h"

namespace keelory::server::docs {
namespace {

namespace fs = std::filesystem;
using testing::PdfPage;

class SandboxTest : public ::testing::Test {
 protected:
  // The process id and the test name keep the directories of parallel test runs and of the tests
  // within one run apart; TearDown removes the directory with everything written into it.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("keelory-sandbox-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes the bytes under the test's directory and returns the full path, ready to hand to
  // extract.
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    testing::write_file(path, bytes);
    return path;
  }

  // A stand-in worker, to make the worker misbehave in ways a hostile file can.
  fs::path fake_worker(const std::string& script) {
    // The script is made executable for its owner so that the extractor can start it directly
    // through its #! line.
    fs::path path = file("worker.sh", "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }

  fs::path dir_;
};

// Page numbers count from 1, and a PDF with a text layer needs no recognition, so ocr_pages()
// stays empty.
TEST_F(SandboxTest, ReadsAPdfInTheWorker) {
  SandboxedExtractor extractor(KEELORY_EXTRACT_WORKER);
  auto result = extractor.extract(
      file("m.pdf", testing::make_pdf({testing::text_page({"Page one words here."}),
                                       testing::text_page({"Page two words here."})})),
      DocumentKind::pdf);
  EXPECT_EQ(result.status, ExtractionStatus::complete) << result.detail;
  ASSERT_EQ(result.pages.size(), 2u);
  EXPECT_EQ(result.pages[1].number, 2);
  EXPECT_TRUE(result.ocr_pages().empty());
}

// An empty PDF, an empty text file, a Word file whose bytes start like a zip archive but break
// off, and a PDF cut to its first 40 bytes; each must be unreadable with a reason holding the
// given words.
TEST_F(SandboxTest, BadFilesAreUnreadableWithAReason) {
  SandboxedExtractor extractor(KEELORY_EXTRACT_WORKER);
  struct Case {
    const char* name;
    std::string bytes;
    DocumentKind kind;
    const char* reason;
  } cases[] = {
      {"empty.pdf", "", DocumentKind::pdf, "damaged"},
      {"empty.txt", "", DocumentKind::text, "No text"},
      {"bomb.docx", "PK\x03\x04\x14\x00 broken", DocumentKind::docx, "not a readable Word"},
      {"cut.pdf", testing::make_pdf({testing::text_page({"x"})}).substr(0, 40), DocumentKind::pdf,
       ""},
  };
  for (const auto& c : cases) {
    auto result = extractor.extract(file(c.name, c.bytes), c.kind);
    EXPECT_EQ(result.status, ExtractionStatus::unreadable) << c.name;
    // find("") returns 0, so for the cut PDF only the status is checked, not the wording.
    EXPECT_NE(result.detail.find(c.reason), std::string::npos) << c.name << ": " << result.detail;
  }
}

TEST_F(SandboxTest, PasswordProtectedPdfSaysSo) {
  // Ghostscript writes an encrypted copy with a user password, which the worker cannot open
  // without that password.
  if (!program_on_path("gs")) GTEST_SKIP() << "ghostscript is not installed";
  fs::path plain =
      file("plain.pdf", testing::make_pdf({testing::text_page({"Secret maintenance notes."})}));
  fs::path locked = dir_ / "locked.pdf";
  // The test goes on only when the call reports success and the locked file was written.
  auto made = ChildProcess::capture(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
       "-sUserPassword=user", "-sOutputFile=" + locked.string(), plain.string()},
      std::chrono::seconds(60));
  ASSERT_TRUE(made && fs::exists(locked));
  auto result = SandboxedExtractor(KEELORY_EXTRACT_WORKER).extract(locked, DocumentKind::pdf);
  EXPECT_EQ(result.status, ExtractionStatus::unreadable);
  EXPECT_NE(result.detail.find("password"), std::string::npos) << result.detail;
}

// With a one-second limit, a worker that prints nothing is stopped and reported as unreadable,
// while one that sends a page before hanging keeps that page and is reported as partial.
TEST_F(SandboxTest, WallClockLimitStopsAHangingWorkerAndKeepsPagesReadSoFar) {
  ExtractionLimits limits;
  limits.wall_clock = std::chrono::seconds(1);
  fs::path doc = file("doc.txt", "x");

  auto hung = SandboxedExtractor(fake_worker("sleep 30"), limits).extract(doc, DocumentKind::text);
  EXPECT_EQ(hung.status, ExtractionStatus::unreadable);
  EXPECT_NE(hung.detail.find("longer than allowed"), std::string::npos);

  auto partial =
      SandboxedExtractor(
          fake_worker(R"(echo '{"type":"page","number":4,"text":"kept"}'; sleep 30)"), limits)
          .extract(doc, DocumentKind::text);
  EXPECT_EQ(partial.status, ExtractionStatus::partial);
  ASSERT_EQ(partial.pages.size(), 1u);
  EXPECT_EQ(partial.pages[0].number, 4);
  EXPECT_EQ(partial.pages[0].text, "kept");
}

TEST_F(SandboxTest, CrashingOrMissingWorkerIsReportedNotFatal) {
  fs::path doc = file("doc.txt", "x");
  auto crashed = SandboxedExtractor(fake_worker("echo 'not json'; kill -SEGV $$"))
                     .extract(doc, DocumentKind::text);
  EXPECT_EQ(crashed.status, ExtractionStatus::unreadable);
  EXPECT_NE(crashed.detail.find("stopped unexpectedly"), std::string::npos) << crashed.detail;

  auto missing = SandboxedExtractor(dir_ / "no-such-worker").extract(doc, DocumentKind::text);
  EXPECT_EQ(missing.status, ExtractionStatus::unreadable);
  EXPECT_FALSE(missing.detail.empty());
}

// The document is 1 MiB of text against a 64 KB limit (65536 bytes). Whether the worker cuts its
// own text or keeps printing pages or one line without end, the pages held stay within the limit,
// the status is not complete and the detail names the limit.
TEST_F(SandboxTest, TextBeyondTheLimitIsNeverHeldAndTheReasonIsGiven) {
  ExtractionLimits limits;
  limits.max_text_bytes = 64 * 1024;
  fs::path doc = file("doc.txt", std::string(1 << 20, 'a') + " tail");
  struct Case {
    const char* name;
    fs::path worker;
  } cases[] = {
      {"the worker cuts its text", KEELORY_EXTRACT_WORKER},
      // One that ignores the limit: endless pages, or one endless line.
      {"endless pages",
       fake_worker(R"(while :; do echo '{"type":"page","number":1,"text":"aaaa"}'; done)")},
      {"endless line",
       fake_worker(R"(printf '{"type":"page","number":1,"text":"'; yes a | tr -d '\n')")},
  };
  for (const auto& c : cases) {
    auto result = SandboxedExtractor(c.worker, limits).extract(doc, DocumentKind::text);
    std::size_t text = 0;
    for (const auto& page : result.pages) text += page.text.size();
    EXPECT_LE(text, limits.max_text_bytes) << c.name;
    EXPECT_NE(result.status, ExtractionStatus::complete) << c.name;
    EXPECT_NE(result.detail.find("more text than the 64 KB"), std::string::npos)
        << c.name << ": " << result.detail;
  }
  // The real worker sends text up to the limit rather than nothing: one page, over half of 64 KB,
  // reported as partial.
  auto cut = SandboxedExtractor(KEELORY_EXTRACT_WORKER, limits).extract(doc, DocumentKind::text);
  EXPECT_EQ(cut.status, ExtractionStatus::partial);
  ASSERT_EQ(cut.pages.size(), 1u);
  EXPECT_GT(cut.pages[0].text.size(), limits.max_text_bytes / 2);
}

// Three pages are drawn as images of large text, so the worker must recognise each one.
TEST_F(SandboxTest, ScannedPagesAreRecognisedInTheWorkerWithTheirProgressTold) {
  std::vector<PdfPage> scans;
  for (const char* words : {"BILGE PUMP", "FUEL FILTER", "RAW WATER"}) {
    scans.push_back(
        testing::render_as_scanned_page(testing::make_pdf({testing::text_page({words}, 40)}), 100));
  }
  const fs::path scratch = dir_ / "scratch";
  std::vector<std::pair<int, int>> told;
  // The third argument is the scratch directory the worker may use while recognising; it must be
  // left empty.
  auto result =
      SandboxedExtractor(KEELORY_EXTRACT_WORKER, {}, scratch)
          .extract(file("scan.pdf", testing::make_pdf(scans)), DocumentKind::pdf, nullptr,
                   [&](const ExtractionProgress& progress) {
                     told.emplace_back(progress.ocr_done, progress.ocr_pages);
                     // Each progress report carries the pages recognised so far, so their count
                     // matches ocr_done.
                     EXPECT_EQ(progress.pages.size(), static_cast<std::size_t>(progress.ocr_done));
                   });
  EXPECT_EQ(result.status, ExtractionStatus::complete) << result.detail;
  EXPECT_EQ(result.ocr_pages(), (std::vector<int>{1, 2, 3}));
  // One report before the first page is read, then one after each: (0,3), (1,3), (2,3), (3,3).
  EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
  ASSERT_EQ(result.pages.size(), 3u);
  EXPECT_NE(result.pages[1].text.find("FUEL FILTER"), std::string::npos) << result.pages[1].text;
  // Recognised pages carry their words with positions; on the second page "FILTER" lies to the
  // right of "FUEL".
  ASSERT_EQ(result.pages[1].words.size(), 2u);
  EXPECT_EQ(result.pages[1].words[1].text, "FILTER");
  EXPECT_GT(result.pages[1].words[1].x, result.pages[1].words[0].x);
  EXPECT_TRUE(fs::is_empty(scratch));
}

// The worker's progress line announces how many pages it will recognise, and the extractor widens
// its wall clock from that count.
TEST_F(SandboxTest, EachScannedPageToReadAddsToTheWallClock) {
  ExtractionLimits limits;
  limits.wall_clock = std::chrono::seconds(1);
  limits.ocr_page_cpu_seconds = 2;
  fs::path doc = file("scan.pdf", "%PDF-");
  // Four pages to recognise: a second each (half the CPU allowance, as two
  // are read at once) on top of the first second.
  auto long_scan =
      SandboxedExtractor(
          fake_worker(
              R"(echo '{"type":"progress","done":0,"pages":4}'; sleep 2)"
              "\n"
              R"(echo '{"type":"page","number":1,"text":"read","ocr":true}'; echo '{"type":"done"}')"),
          limits)
          .extract(doc, DocumentKind::pdf);
  // Four pages raise the limit to 1 + 4 × 1 = 5 s, so the two-second sleep ends well inside it.
  EXPECT_EQ(long_scan.status, ExtractionStatus::complete) << long_scan.detail;
  // One page does not buy the time of four.
  auto one_page =
      SandboxedExtractor(fake_worker(R"(echo '{"type":"progress","done":0,"pages":1}'; sleep 30)"),
                         limits)
          .extract(doc, DocumentKind::pdf);
  // One page raises the limit only to 1 + 1 = 2 s, which the thirty-second sleep outlasts.
  EXPECT_NE(one_page.detail.find("longer than allowed"), std::string::npos) << one_page.detail;
}

}  // namespace
}  // namespace keelory::server::docs
