#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::docs {

// An 8-bit grey page image, rows top to bottom.
struct GreyImage {
  int width = 0;
  int height = 0;
  int bytes_per_row = 0;
  const unsigned char* pixels = nullptr;
  int dpi = 300;
};

// A recognised page: its text in reading order (tables row by row) and the
// words it was made of, with where they are on the page.
struct RecognisedPage {
  std::string text;
  std::vector<RecognisedWord> words;
};

// Words the recogniser is less sure of than this (0-100) are uncertain.
inline constexpr int kUncertainBelow = 60;

// Reads page images with the Tesseract library. Not thread-safe: one engine
// per thread (each holds its own copy of the language model, some 40 MB).
class OcrEngine {
 public:
  OcrEngine();
  ~OcrEngine();
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // False when the English language data could not be loaded.
  bool ready() const;

  // Nothing when the recogniser gave up (the time limit, or an image it
  // cannot take).
  std::optional<RecognisedPage> read(const GreyImage& image, std::chrono::milliseconds limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when the recogniser's English data is installed.
bool ocr_language_data_installed();

}  // namespace keelory::server::docs
