#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "docs/child_process.h"
#include "docs/sandboxed_extractor.h"
#include "docs/testing/fixture_documents.h"

namespace keelory::server::docs {
namespace {

namespace fs = std::filesystem;
using testing::PdfPage;

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("keelory-sandbox-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    testing::write_file(path, bytes);
    return path;
  }

  // A stand-in worker, to make the worker misbehave in ways a hostile file can.
  fs::path fake_worker(const std::string& script) {
    fs::path path = file("worker.sh", "#!/bin/sh\n" + script + "\n");
    ::chmod(path.c_str(), 0700);
    return path;
  }

  fs::path dir_;
};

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
    EXPECT_NE(result.detail.find(c.reason), std::string::npos) << c.name << ": " << result.detail;
  }
}

TEST_F(SandboxTest, PasswordProtectedPdfSaysSo) {
  if (!program_on_path("gs")) GTEST_SKIP() << "ghostscript is not installed";
  fs::path plain =
      file("plain.pdf", testing::make_pdf({testing::text_page({"Secret maintenance notes."})}));
  fs::path locked = dir_ / "locked.pdf";
  auto made = ChildProcess::capture(
      {"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOwnerPassword=owner",
       "-sUserPassword=user", "-sOutputFile=" + locked.string(), plain.string()},
      std::chrono::seconds(60));
  ASSERT_TRUE(made && fs::exists(locked));
  auto result = SandboxedExtractor(KEELORY_EXTRACT_WORKER).extract(locked, DocumentKind::pdf);
  EXPECT_EQ(result.status, ExtractionStatus::unreadable);
  EXPECT_NE(result.detail.find("password"), std::string::npos) << result.detail;
}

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
  auto cut = SandboxedExtractor(KEELORY_EXTRACT_WORKER, limits).extract(doc, DocumentKind::text);
  EXPECT_EQ(cut.status, ExtractionStatus::partial);
  ASSERT_EQ(cut.pages.size(), 1u);
  EXPECT_GT(cut.pages[0].text.size(), limits.max_text_bytes / 2);
}

TEST_F(SandboxTest, StoppingTheWorkerStopsItsOcrProgramAndRemovesItsFiles) {
  // A recogniser that hangs, as Tesseract can on a hostile image, and says
  // where it is and what it was given.
  const fs::path bin = dir_ / "bin";
  fs::create_directories(bin);
  const fs::path ocr = bin / "tesseract";
  testing::write_file(ocr, "#!/bin/sh\necho $$ > '" + (dir_ / "ocr.pid").string() +
                               "'\necho \"$1\" > '" + (dir_ / "ocr.input").string() +
                               "'\nexec sleep 60\n");
  ::chmod(ocr.c_str(), 0700);
  const std::string path = std::getenv("PATH") == nullptr ? "" : std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);

  PdfPage scanned = testing::render_as_scanned_page(
      testing::make_pdf({testing::text_page({"BILGE PUMP"}, 40)}), 50);
  ExtractionLimits limits;
  limits.wall_clock = std::chrono::seconds(8);
  const fs::path scratch = dir_ / "scratch";
  auto result = SandboxedExtractor(KEELORY_EXTRACT_WORKER, limits, scratch)
                    .extract(file("scan.pdf", testing::make_pdf({scanned})), DocumentKind::pdf);
  ::setenv("PATH", path.c_str(), 1);

  EXPECT_NE(result.detail.find("longer than allowed"), std::string::npos) << result.detail;
  pid_t pid = 0;
  std::ifstream(dir_ / "ocr.pid") >> pid;
  ASSERT_GT(pid, 0) << "the recogniser never ran";
  // Killed with the worker's group: gone, or a zombie waiting for init.
  std::string state;
  if (std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"); stat) {
    std::string ignored;
    stat >> ignored >> ignored >> state;
  }
  EXPECT_TRUE(state.empty() || state == "Z") << "the recogniser still runs: " << state;
  // Its page image was in the run's own folder, which is gone.
  std::string input;
  std::getline(std::ifstream(dir_ / "ocr.input"), input);
  EXPECT_EQ(input.rfind(scratch.string(), 0), 0u) << input;
  EXPECT_FALSE(fs::exists(input));
  EXPECT_TRUE(fs::is_empty(scratch));
}

}  // namespace
}  // namespace keelory::server::docs
