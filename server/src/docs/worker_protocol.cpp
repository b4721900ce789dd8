/*
 * Encodes and decodes the line protocol between the extraction worker and the server: each message
 * is one compact JSON object ending in a newline, with a "type" of page, progress, done or error.
 * The worker writes messages with the *_line functions, and the server turns each line it reads
 * back into a Message with parse_line, which gives nullopt for a line it cannot use. The file also
 * words the detail for text cut at the size limit and converts document kinds to and from the
 * names passed between the two sides.
 */
#include "docs/worker_protocol.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace keelory::server::docs::worker_protocol {
namespace {

using nlohmann::json;

// An indent of -1 writes the object on one line, so a newline inside page text is escaped and
// cannot split a message.
std::string line_of(const json& value) {
  // Invalid UTF-8 from a damaged file is replaced, never allowed to fail.
  return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string page_line(const ExtractedPage& page, bool with_words) {
  json line = {{"type", "page"}, {"number", page.number}, {"text", page.text}, {"ocr", page.ocr}};
  // Each word goes out as a bare array [text, confidence, x, y, width, height]; parse_line expects
  // exactly six elements in this order.
  if (with_words && !page.words.empty()) {
    json words = json::array();
    // Four decimals place a word to a tenth of a millimetre on a page.
    auto round = [](float value) { return std::round(static_cast<double>(value) * 1e4) / 1e4; };
    for (const RecognisedWord& word : page.words) {
      words.push_back({word.text, word.confidence, round(word.x), round(word.y), round(word.width),
                       round(word.height)});
    }
    line["words"] = std::move(words);
  }
  return line_of(line);
}

std::string progress_line(int done, int pages) {
  return line_of({{"type", "progress"}, {"done", done}, {"pages", pages}});
}

std::string done_line() { return line_of({{"type", "done"}}); }

std::string error_line(std::string_view detail) {
  return line_of({{"type", "error"}, {"detail", detail}});
}

std::optional<Message> parse_line(std::string_view line) {
  // With exceptions turned off, bad JSON yields a discarded value that is not an object, so it
  // falls into the nullopt case instead of throwing.
  json value = json::parse(line, nullptr, false);
  if (!value.is_object() || !value.contains("type") || !value["type"].is_string()) {
    return std::nullopt;
  }
  Message message;
  const std::string type = value["type"].get<std::string>();
  if (type == "page") {
    if (!value.contains("number") || !value["number"].is_number_integer() ||
        !value.contains("text") || !value["text"].is_string()) {
      return std::nullopt;
    }
    message.type = Message::Type::page;
    message.page.number = value["number"].get<int>();
    message.page.text = value["text"].get<std::string>();
    // A page line without "ocr" is taken as a page with a text layer.
    message.page.ocr = value.value("ocr", false);
    if (value.contains("words") && value["words"].is_array()) {
      for (const json& word : value["words"]) {
        // A malformed word is skipped alone rather than dropping the whole page; the confidence is
        // read as an int, so a fractional value is truncated.
        if (!word.is_array() || word.size() != 6 || !word[0].is_string() || !word[1].is_number() ||
            !word[2].is_number() || !word[3].is_number() || !word[4].is_number() ||
            !word[5].is_number()) {
          continue;
        }
        message.page.words.push_back(RecognisedWord{word[0].get<std::string>(), word[1].get<int>(),
                                                    word[2].get<float>(), word[3].get<float>(),
                                                    word[4].get<float>(), word[5].get<float>()});
      }
    }
  } else if (type == "progress") {
    if (!value.contains("done") || !value["done"].is_number_integer() || !value.contains("pages") ||
        !value["pages"].is_number_integer()) {
      return std::nullopt;
    }
    message.type = Message::Type::progress;
    message.done = value["done"].get<int>();
    message.pages = value["pages"].get<int>();
  } else if (type == "done") {
    message.type = Message::Type::done;
  } else if (type == "error") {
    message.type = Message::Type::error;
    // An error line without a detail still reaches the user with a general reason.
    message.detail = value.value("detail", std::string("The document could not be read."));
  } else {
    return std::nullopt;
  }
  return message;
}

// The shift rounds down: a limit of 65536 gives 65536 >> 10 = 64, hence "64 KB"; 1048576 reaches 1
// << 20 and gives "1 MB", and 1.5 MiB also shows as "1 MB".
std::string text_limit_detail(std::size_t max_text_bytes) {
  const std::string size = max_text_bytes >= (1u << 20)
                               ? std::to_string(max_text_bytes >> 20) + " MB"
                               : std::to_string(max_text_bytes >> 10) + " KB";
  return "The document holds more text than the " + size + " read per document; only the first " +
         size + " were read.";
}

const char* kind_name(DocumentKind kind) {
  switch (kind) {
    case DocumentKind::pdf:
      return "pdf";
    case DocumentKind::docx:
      return "docx";
    case DocumentKind::text:
      return "text";
  }
  // Reached only for a value outside the three named kinds.
  return "text";
}

// The inverse of kind_name; a name it does not know gives nullopt rather than a default kind.
std::optional<DocumentKind> kind_from_name(std::string_view name) {
  if (name == "pdf") return DocumentKind::pdf;
  if (name == "docx") return DocumentKind::docx;
  if (name == "text") return DocumentKind::text;
  return std::nullopt;
}

}  // namespace keelory::server::docs::worker_protocol
