#pragma once

#include <string_view>

namespace keelory_ai_desktop_lib {

// The media type for a file name's extension; "application/octet-stream" for
// extensions the UI build does not produce.
std::string_view media_type_for(std::string_view file_name);

}  // namespace keelory_ai_desktop_lib
