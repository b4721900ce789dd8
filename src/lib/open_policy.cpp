/*
 * Checks what the host hands to the system. openable_path resolves a path and accepts it only
 * inside an allowed folder. document_extension maps a media type to the extension a saved document
 * gets. popup_navigation decides what a popup window does with a navigation.
 */
#include "open_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>
#include <utility>

namespace keelory_ai_desktop_lib {

namespace fs = std::filesystem;

namespace {

// This is a component-wise prefix test. "/home/u/Downloads" contains "/home/u/Downloads/a.pdf" but
// not "/home/u/Downloads2/a.pdf", which a plain string prefix would accept. The folder itself also
// counts as inside.
bool inside(const fs::path& item, const fs::path& folder) {
  auto [folder_end, item_at] =
      std::mismatch(folder.begin(), folder.end(), item.begin(), item.end());
  return folder_end == folder.end();
}

}  // namespace

std::optional<fs::path> openable_path(const fs::path& item,
                                      std::span<const fs::path> allowed_folders) {
  if (!item.is_absolute()) return std::nullopt;
  std::error_code error;
  // canonical needs the item to exist and resolves links and "..", so a link inside a folder that
  // points outside it is judged by its target.
  const fs::path resolved = fs::canonical(item, error);
  if (error) return std::nullopt;
  for (const fs::path& folder : allowed_folders) {
    // Empty, relative or unresolvable folders are skipped, and the remaining folders are still
    // tried.
    if (folder.empty() || !folder.is_absolute()) continue;
    const fs::path allowed = fs::canonical(folder, error);
    if (error) continue;
    if (inside(resolved, allowed)) return resolved;
  }
  return std::nullopt;
}

std::optional<std::string_view> document_extension(std::string_view media_type) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kDocuments = {{
      {"application/pdf", ".pdf"},
      {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
      {"text/plain", ".txt"},
      {"image/png", ".png"},
      {"image/jpeg", ".jpg"},
      {"image/gif", ".gif"},
      {"image/webp", ".webp"},
      {"image/bmp", ".bmp"},
  }};
  // Parameters after ";" and trailing blanks are dropped, and the rest is lowercased.
  // "Application/PDF; charset=x" becomes "application/pdf" and gives ".pdf". Leading blanks are
  // kept and then match nothing.
  std::string type(media_type.substr(0, media_type.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [known, extension] : kDocuments) {
    if (type == known) return extension;
  }
  return std::nullopt;
}

PopupNavigation popup_navigation(bool app_document, bool first, bool user_gesture) {
  if (!app_document) return PopupNavigation::to_browser;
  return first || user_gesture ? PopupNavigation::load : PopupNavigation::ignore;
}

}  // namespace keelory_ai_desktop_lib
