#include <windows.h>

#include "console.h"
#include "wide_win32.h"

namespace keelory_ai_desktop_lib::platform {

// A windowed host usually has no standard handles at all; started from a
// console it writes UTF-16 to the console (whatever its code page), and to a
// redirected handle (file or pipe) the UTF-8 bytes themselves.
void write_console(LogStream stream, std::string_view bytes) noexcept {
  const DWORD saved_error = ::GetLastError();
  const HANDLE handle =
      ::GetStdHandle(stream == LogStream::standard_output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    try {
      DWORD mode = 0;
      if (::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = to_wide(bytes);
        std::size_t done = 0;
        while (done < wide.size()) {
          DWORD written = 0;
          const auto chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
          if (!::WriteConsoleW(handle, wide.data() + done, chunk, &written, nullptr) ||
              written == 0) {
            break;
          }
          done += written;
        }
      } else {
        while (!bytes.empty()) {
          DWORD written = 0;
          const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
          if (!::WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) break;
          bytes.remove_prefix(written);
        }
      }
    } catch (...) {
      // Out of memory for the conversion: the line is dropped.
    }
  }
  ::SetLastError(saved_error);
}

}  // namespace keelory_ai_desktop_lib::platform
