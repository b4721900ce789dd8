/*
 * Reads multipart/form-data: the boundary from a Content-Type value, and the parts of a body into
 * FormPart records. header_parameters splits a `; name=value` list. It serves both the
 * Content-Type and each part's Content-Disposition. parse_multipart walks the body from one
 * delimiter to the next, reads each part's header lines and takes its content up to the CRLF that
 * starts the next delimiter.
 */
#include "http/multipart.h"

#include "core/text.h"
#include "http/wire.h"

namespace keelory::server {
namespace {

// The `name=value` parameters after the first `;` of a header value; quoted
// values lose their quotes and backslash escapes. Names in lower case.
std::vector<std::pair<std::string, std::string>> header_parameters(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> parameters;
  std::size_t pos = value.find(';');
  while (pos != std::string_view::npos && pos < value.size()) {
    ++pos;
    while (pos < value.size() && (value[pos] == ' ' || value[pos] == '\t')) ++pos;
    const auto equals = value.find('=', pos);
    // A parameter without '=' ends the scan, and any parameters after it are dropped.
    if (equals == std::string_view::npos) break;
    std::string name = to_lower(trim(value.substr(pos, equals - pos)));
    std::string text;
    pos = equals + 1;
    if (pos < value.size() && value[pos] == '"') {
      ++pos;
      while (pos < value.size() && value[pos] != '"') {
        // A backslash is skipped and the character after it is kept, so `"a\"b"` gives a"b.
        if (value[pos] == '\\' && pos + 1 < value.size()) ++pos;
        text += value[pos++];
      }
      // Whatever follows the closing quote, up to the next ';', is ignored.
      pos = value.find(';', pos);
    } else {
      const auto end = value.find(';', pos);
      // When no ';' follows, npos is passed as the length, so the value runs to the end.
      text = std::string(trim(value.substr(pos, end == std::string_view::npos ? end : end - pos)));
      pos = end;
    }
    parameters.emplace_back(std::move(name), std::move(text));
  }
  return parameters;
}

// `filename*=UTF-8''na%C3%AFve.pdf` (RFC 5987), as browsers may send it.
std::string extended_value(std::string_view text) {
  // The charset and language before the `''` are dropped, and text without `''` is returned
  // undecoded.
  const auto quote = text.find("''");
  if (quote == std::string_view::npos) return std::string(text);
  return wire::percent_decode(text.substr(quote + 2), false);
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const auto semicolon = content_type.find(';');
  if (to_lower(trim(content_type.substr(0, semicolon))) != "multipart/form-data")
    return std::nullopt;
  for (const auto& [name, value] : header_parameters(content_type)) {
    if (name == "boundary") {
      // A boundary longer than 70 characters, or a missing one, gives an empty string, which
      // parse_multipart refuses.
      return value.size() <= 70 ? value : std::string();
    }
  }
  return std::string();
}

std::optional<std::vector<FormPart>> parse_multipart(std::string_view body,
                                                     std::string_view boundary,
                                                     std::size_t max_parts) {
  if (boundary.empty()) return std::nullopt;
  const std::string delimiter = "--" + std::string(boundary);
  // The first delimiter may follow a preamble; later ones follow a CRLF.
  std::size_t pos;
  if (body.starts_with(delimiter)) {
    pos = delimiter.size();
  } else {
    // With a preamble, parsing starts just after the first CRLF-prefixed delimiter.
    const auto first = body.find("\r\n" + delimiter);
    if (first == std::string_view::npos) return std::nullopt;
    pos = first + 2 + delimiter.size();
  }
  const std::string next_delimiter = "\r\n" + delimiter;
  std::vector<FormPart> parts;
  while (true) {
    // `--` right after a delimiter closes the body. The parts read so far are returned, and any
    // epilogue is ignored.
    if (body.substr(pos, 2) == "--") return parts;  // the closing delimiter
    // Transport padding after a delimiter is allowed.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    // Checked before each new part is read, so with the default of 64 a 65th part makes the whole
    // body fail.
    if (parts.size() >= max_parts) return std::nullopt;

    const auto head_end = body.find("\r\n\r\n", pos);
    // The CRLF before the next delimiter belongs to that delimiter, not to this part's content.
    const auto end = body.find(next_delimiter, pos);
    if (end == std::string_view::npos) return std::nullopt;
    FormPart part;
    std::size_t content_start;
    if (body.substr(pos, 2) == "\r\n") {
      content_start = pos + 2;  // a part with no headers
    } else {
      // The blank line that ends the headers must come before the next delimiter; otherwise these
      // headers would reach into the next part.
      if (head_end == std::string_view::npos || head_end > end) return std::nullopt;
      std::string_view head = body.substr(pos, head_end - pos);
      content_start = head_end + 4;
      while (!head.empty()) {
        const auto line_end = head.find("\r\n");
        const auto line = head.substr(0, line_end);
        // A last line with no CRLF ends the header block.
        head = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return std::nullopt;
        const auto name = to_lower(trim(line.substr(0, colon)));
        const auto value = trim(line.substr(colon + 1));
        if (name == "content-type") {
          part.content_type = std::string(value);
        } else if (name == "content-disposition") {
          const auto type = to_lower(trim(value.substr(0, value.find(';'))));
          if (type != "form-data") return std::nullopt;
          bool extended_name = false;
          for (const auto& [parameter, text] : header_parameters(value)) {
            if (parameter == "name") part.name = text;
            // filename* wins over filename in either order. The flag stops a later filename from
            // replacing it, and a later filename* overwrites an earlier filename.
            if (parameter == "filename" && !extended_name) part.filename = text;
            if (parameter == "filename*") {
              part.filename = extended_value(text);
              extended_name = true;
            }
          }
        }
      }
    }
    // Also without headers: a blank line that is the next delimiter's own
    // line break leaves no content, and is malformed.
    if (content_start > end) return std::nullopt;
    part.content = std::string(body.substr(content_start, end - content_start));
    parts.push_back(std::move(part));
    // Steps past CRLF and the delimiter, onto `--`, padding, or the CRLF of the next part.
    pos = end + next_delimiter.size();
  }
}

}  // namespace keelory::server
