#pragma once

#include <optional>
#include <string>

namespace keelory_shell {

// A window of the application, created by the shell from this description.
struct WindowDescription {
  std::string label;  // unique name; permissions are granted per label
  std::string title;
  std::string entry_path = "/";  // path under the application origin
  int width = 800;               // inner size, logical pixels
  int height = 600;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool centered = false;  // otherwise the system places the window
  bool create_at_start = true;
  // The window and its web process are made at start, but the entry page
  // loads only when App::release_held_pages() lets it.
  bool hold_page_until_released = false;
};

// What happened to a window; the window-event hook sees every event.
enum class WindowEventKind { close_requested, destroyed, focused, unfocused };

struct WindowEvent {
  std::string window_label;
  WindowEventKind kind;
};

}  // namespace keelory_shell
