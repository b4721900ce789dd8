#include "docs/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "docs/ocr_engine.h"
#include "docs/pdf_rows.h"
#include "docs/pdf_words.h"
#include "docs/scan_images.h"

namespace keelory::server::docs {
namespace {

void ignore_poppler_message(const std::string&, void*) {}

bool has_text(const std::string& text) {
  int visible = 0;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\f' && c != '\r') ++visible;
  }
  // A page number or a stray mark alone does not make a text layer.
  return visible >= 8;
}

// Recognises the pages without a text layer, `options.ocr_threads` at once.
// The document is shared: poppler does not promise that two pages of one
// document can be drawn at once, so drawing takes turns and only recognition
// runs in parallel. A page sink that throws (the text budget) stops the
// other threads, and its exception is thrown again here.
class ScanReader {
 public:
  ScanReader(poppler::document& doc, const std::filesystem::path& file, const PageSink& sink,
             const PdfOptions& options, std::vector<int> pages)
      : doc_(doc),
        sink_(sink),
        options_(options),
        pages_(std::move(pages)),
        images_(image_sizes_in(file)) {}

  void run() {
    const int total = static_cast<int>(pages_.size());
    if (options_.on_ocr_start) options_.on_ocr_start(total);
    const int threads = std::clamp(options_.ocr_threads, 1, std::max(1, total));
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back([this] { work(); });
    work();
    for (auto& thread : pool) thread.join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Drawn {
    poppler::image image;
    int dpi = 0;
  };

  std::optional<Drawn> draw(int index) {
    std::lock_guard lock(document_mutex_);
    std::unique_ptr<poppler::page> page(doc_.create_page(index));
    if (!page) return std::nullopt;
    const poppler::rectf box = page->page_rect();
    double width = box.width();
    double height = box.height();
    if (page->orientation() == poppler::page::landscape ||
        page->orientation() == poppler::page::seascape) {
      std::swap(width, height);
    }
    Drawn drawn;
    drawn.dpi = native_dpi(images_, width, height, options_.ocr_dpi);
    // A page drawn larger than this is not a manual's page: it is drawn
    // smaller rather than taking the memory of a poster at full resolution.
    constexpr double kMostPixels = 60e6;
    const double pixels = (width / 72.0 * drawn.dpi) * (height / 72.0 * drawn.dpi);
    if (pixels > kMostPixels) {
      drawn.dpi = std::max(1, static_cast<int>(drawn.dpi * std::sqrt(kMostPixels / pixels)));
    }
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_gray8);
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    drawn.image = renderer.render_page(page.get(), drawn.dpi, drawn.dpi);
    if (!drawn.image.is_valid()) return std::nullopt;
    return drawn;
  }

  void work() {
    try {
      OcrEngine engine;
      if (!engine.ready()) return;
      for (;;) {
        const std::size_t next = next_.fetch_add(1);
        if (next >= pages_.size() || stop_.load()) return;
        const int index = pages_[next];
        std::optional<Drawn> drawn = draw(index);
        std::optional<RecognisedPage> read;
        if (drawn) {
          const GreyImage image{
              drawn->image.width(), drawn->image.height(), drawn->image.bytes_per_row(),
              reinterpret_cast<const unsigned char*>(drawn->image.const_data()), drawn->dpi};
          read = engine.read(image, options_.ocr_page_limit);
        }
        std::lock_guard lock(sink_mutex_);
        if (stop_.load()) return;
        if (read && has_text(read->text)) {
          sink_(ExtractedPage{index + 1, std::move(read->text), true, std::move(read->words)});
        }
        ++done_;
        if (options_.on_ocr_progress) {
          options_.on_ocr_progress(done_, static_cast<int>(pages_.size()));
        }
      }
    } catch (...) {
      std::lock_guard lock(sink_mutex_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
  }

  poppler::document& doc_;
  const PageSink& sink_;
  const PdfOptions& options_;
  const std::vector<int> pages_;
  const std::vector<ImageSize> images_;
  std::mutex document_mutex_;
  std::mutex sink_mutex_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stop_{false};
  int done_ = 0;
  std::exception_ptr failure_;
};

}  // namespace

bool ocr_available() { return ocr_language_data_installed(); }

std::optional<ExtractionError> extract_pdf(const std::filesystem::path& file, const PageSink& sink,
                                           const PdfOptions& options) {
  poppler::set_debug_error_function(ignore_poppler_message, nullptr);
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file.string()));
  if (!doc) return ExtractionError{"The PDF is damaged or incomplete and its text cannot be read."};
  if (doc->is_locked()) {
    return ExtractionError{"The PDF is protected by a password, so its text cannot be read."};
  }

  // The text layer is read through poppler's own word lists, while `doc`
  // (which also draws the pages to recognise) keeps poppler's settings.
  const PdfTextLayer layer(file);
  if (!layer.ok()) {
    return ExtractionError{"The PDF is damaged or incomplete and its text cannot be read."};
  }
  std::vector<int> without_text;
  const int count = std::min(doc->pages(), layer.pages());
  for (int i = 0; i < count; ++i) {
    // Line by line as laid out, each table row one line (see pdf_rows.h).
    std::string text = text_in_rows(layer.words(i));
    if (has_text(text)) {
      sink(ExtractedPage{i + 1, std::move(text), false, {}});
    } else if (static_cast<int>(without_text.size()) < options.max_ocr_pages) {
      without_text.push_back(i);
    }
  }

  if (!options.ocr || without_text.empty() || !ocr_available()) return std::nullopt;
  ScanReader(*doc, file, sink, options, std::move(without_text)).run();
  return std::nullopt;
}

}  // namespace keelory::server::docs
