#include "docs/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "docs/child_process.h"

namespace keelory::server::docs {
namespace {

void ignore_poppler_message(const std::string&, void*) {}

// A temporary folder that is removed with everything in it; under TMPDIR,
// which the server points at a folder of its own for each run.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "keelory-ocr-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

bool has_text(const std::string& text) {
  int visible = 0;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r') ++visible;
  }
  // A page number or a stray mark alone does not make a text layer.
  return visible >= 8;
}

std::string page_text(const poppler::page& page) {
  poppler::byte_array bytes =
      page.text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
  return std::string(bytes.begin(), bytes.end());
}

std::optional<std::string> recognise(const poppler::page& page, const PdfOptions& options,
                                     const std::filesystem::path& folder) {
  poppler::page_renderer renderer;
  renderer.set_image_format(poppler::image::format_gray8);
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  poppler::image image = renderer.render_page(&page, options.ocr_dpi, options.ocr_dpi);
  if (!image.is_valid()) return std::nullopt;
  std::filesystem::path png = folder / "page.png";
  if (!image.save(png.string(), "png", options.ocr_dpi)) return std::nullopt;
  // One thread: the machine is shared with the server's own work. In our own
  // process group, so that stopping this worker's group stops it too.
  return ChildProcess::capture({"tesseract", png.string(), "stdout", "-l", "eng"},
                               options.ocr_page_limit, {"OMP_THREAD_LIMIT=1"},
                               ProcessGroup::parents);
}

}  // namespace

bool ocr_available() { return program_on_path("tesseract"); }

std::optional<ExtractionError> extract_pdf(const std::filesystem::path& file, const PageSink& sink,
                                           const PdfOptions& options) {
  poppler::set_debug_error_function(ignore_poppler_message, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.string()));
  if (!doc) return ExtractionError{"The PDF is damaged or incomplete and its text cannot be read."};
  if (doc->is_locked()) {
    return ExtractionError{"The PDF is protected by a password, so its text cannot be read."};
  }

  std::vector<int> without_text;
  const int count = doc->pages();
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    std::string text = page_text(*page);
    if (has_text(text)) {
      sink(ExtractedPage{i + 1, std::move(text), false});
    } else {
      without_text.push_back(i);
    }
  }

  if (!options.ocr || without_text.empty() || !ocr_available()) return std::nullopt;
  TempFolder folder;
  if (folder.path().empty()) return std::nullopt;
  int recognised = 0;
  for (int index : without_text) {
    if (recognised++ >= options.max_ocr_pages) break;
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    if (!page) continue;
    std::optional<std::string> text = recognise(*page, options, folder.path());
    if (text && has_text(*text)) sink(ExtractedPage{index + 1, std::move(*text), true});
  }
  return std::nullopt;
}

}  // namespace keelory::server::docs
