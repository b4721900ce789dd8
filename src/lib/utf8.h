#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace keelory_ai_desktop_lib::utf8 {

// Decodes the code point starting at text[pos] and advances pos past it.
// Returns false (pos unchanged) on a malformed, overlong or surrogate sequence.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& code_point);

bool is_valid(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// A path as UTF-8 text (on POSIX its bytes as they are), and back.
std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view text);

}  // namespace keelory_ai_desktop_lib::utf8
