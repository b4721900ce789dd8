#pragma once

#include <string_view>
#include <vector>

#include "docs/extraction.h"

namespace keelory::server::docs {

// True when `sentence`, taken from the text of a recognised page, holds a word
// that the recogniser read with confidence below kUncertainBelow (see
// ocr_engine.h): where the sentence is found among the page's words, any
// uncertain word within it; where it is not found, any of its words that was
// read uncertainly on that page. Words are compared folded (lower case,
// letters and digits). A page without recognised words has no uncertain text.
bool holds_uncertain_words(const std::vector<RecognisedWord>& page_words,
                           std::string_view sentence);

}  // namespace keelory::server::docs
