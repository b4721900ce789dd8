// The host's port-file parser: any bytes name a port or none, and a port it
// names reads back the same when written plainly.
#include "port_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const auto port = keelory_ai_desktop_lib::parse_port_file(content);
  if (port && keelory_ai_desktop_lib::parse_port_file(std::to_string(*port)) != port) std::abort();
  return 0;
}
