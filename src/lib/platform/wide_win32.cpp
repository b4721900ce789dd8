/*
 * Converts between UTF-8 and the UTF-16 of the Windows API. Each direction takes two calls: one to
 * measure the result, one to fill a buffer of that size.
 */
#include "wide_win32.h"

#include <windows.h>

namespace keelory_ai_desktop_lib::platform {

std::wstring to_wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
  return wide;
}

std::optional<std::string> from_wide(std::wstring_view text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                           nullptr, 0, nullptr, nullptr);
  // With WC_ERR_INVALID_CHARS the measuring call fails on an unpaired surrogate instead of
  // substituting, and that failure is reported as none.
  if (length <= 0) return std::nullopt;
  std::string narrow(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length,
                        nullptr, nullptr);
  return narrow;
}

}  // namespace keelory_ai_desktop_lib::platform
