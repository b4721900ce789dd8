#pragma once

#include <cstddef>
#include <string_view>

namespace keelory_ai_desktop_lib::utf8 {

// Decodes the code point starting at text[pos] and advances pos past it.
// Returns false (pos unchanged) on a malformed, overlong or surrogate sequence.
bool next_code_point(std::string_view text, std::size_t& pos, char32_t& code_point);

bool is_valid(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

}  // namespace keelory_ai_desktop_lib::utf8
