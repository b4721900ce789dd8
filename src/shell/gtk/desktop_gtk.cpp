// Desktop integration on Linux: the freedesktop default handler and /proc.
#include <gio/gio.h>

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
