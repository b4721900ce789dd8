#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace keelory_ai_desktop_lib {

// The one check of every path handed to the system (to be opened, or shown in
// the file manager): an absolute path to something that exists inside one of
// `allowed_folders` (the user's downloads folder, the folders the application
// saved documents into), once links are resolved. Returns the resolved path.
std::optional<std::filesystem::path> openable_path(
    const std::filesystem::path& item, std::span<const std::filesystem::path> allowed_folders);

// The extension a downloaded document is saved with, chosen by its media type:
// only documents (PDF, Word, plain text, PNG, JPEG, GIF, WebP images) are
// handed to the default application; anything else (a script, a launcher, an
// archive) has none and is not saved.
std::optional<std::string_view> document_extension(std::string_view media_type);

// What a window the page opened does with a navigation.
enum class PopupNavigation {
  load,        // into the window
  to_browser,  // to the system's browser, never into the window
  ignore,
};
// Its first document, and the application's documents the user asks for by a
// click in it, load; an outside address goes to the browser, whoever asked; a
// script's later navigation to a document of the application is ignored, so
// nothing the user did not ask for is downloaded and opened.
PopupNavigation popup_navigation(bool app_document, bool first, bool user_gesture);

}  // namespace keelory_ai_desktop_lib
