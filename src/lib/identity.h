/*
 * Fixes the application's name, version, identifier, authors and description at compile time, as
 * inline constexpr views that every including file shares.
 */
#pragma once

#include <string_view>

namespace keelory_ai_desktop_lib::identity {

// The application's identity, fixed at build time.
inline constexpr std::string_view kProductName = "keelory-ai-desktop";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.keelory.desktop";
inline constexpr std::string_view kAuthors = "Keelory AI";
inline constexpr std::string_view kDescription = "Keelory AI desktop shell";

}  // namespace keelory_ai_desktop_lib::identity
