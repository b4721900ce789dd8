// Desktop integration on Linux: the freedesktop default handler and /proc.
#include <gio/gio.h>

#include <mutex>
#include <system_error>

#include "../desktop.h"
#include "gobject_handle.h"

namespace keelory_shell::desktop {

namespace kl = keelory_ai_desktop_lib;

kl::Result<bool> open_with_default_handler(const std::string& url) {
  // xdg-open picks the user's browser, mail program or viewer. The address is
  // one argument of its own (it never starts with "-": it is a URL or an
  // absolute path), and no shell sees it. GLib reaps the child itself.
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  GError* raw_error = nullptr;
  const gboolean started =
      g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, &raw_error);
  auto error = gtk::GHandle<GError, g_error_free>::adopt(raw_error);
  if (!started) return kl::Result<bool>::failure(error ? error.get()->message : "xdg-open failed");
  return kl::Result<bool>::success(true);
}

namespace {

struct SavedFolders {
  std::mutex mutex;
  std::vector<std::filesystem::path> folders;
};

SavedFolders& saved_folders() {
  static SavedFolders saved;
  return saved;
}

}  // namespace

std::vector<std::filesystem::path> document_folders() {
  std::vector<std::filesystem::path> folders;
  if (const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
    folders.emplace_back(downloads);
  }
  SavedFolders& saved = saved_folders();
  std::lock_guard lock(saved.mutex);
  folders.insert(folders.end(), saved.folders.begin(), saved.folders.end());
  return folders;
}

void add_document_folder(const std::filesystem::path& folder) {
  SavedFolders& saved = saved_folders();
  std::lock_guard lock(saved.mutex);
  saved.folders.push_back(folder);
}

kl::Result<bool> reveal_in_file_manager(const std::filesystem::path& item) {
  std::error_code error;
  if (!item.is_absolute() || !std::filesystem::exists(item, error)) {
    return kl::Result<bool>::failure("no such item: " + item.string());
  }
  const std::filesystem::path folder =
      std::filesystem::is_directory(item, error) ? item : item.parent_path();
  return open_with_default_handler(folder.string());
}

kl::Result<std::filesystem::path> executable_dir() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return kl::Result<std::filesystem::path>::failure(error.message());
  return kl::Result<std::filesystem::path>::success(self.parent_path());
}

}  // namespace keelory_shell::desktop
