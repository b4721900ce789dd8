#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace keelory_ai_desktop_lib {

// The port named by a port file's content: after Unicode white space is trimmed
// from both ends, an optional single "+" and decimal digits worth 0-65535.
// Anything else, including text that is not UTF-8, names no port.
std::optional<std::uint16_t> parse_port_file(std::string_view content);

// Where the local API server writes its port: Keelory/api.port in the user's
// settings folder ($XDG_CONFIG_HOME, else $HOME/.config; %APPDATA% on
// Windows); none when that folder is unknown.
std::optional<std::filesystem::path> default_port_file_location();

// Reads and parses the port file; a missing or unreadable file names no port.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& location);

}  // namespace keelory_ai_desktop_lib
