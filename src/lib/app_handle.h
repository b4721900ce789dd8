#pragma once

#include <filesystem>

#include "api_process.h"
#include "result.h"

namespace keelory_ai_desktop_lib {

// What the supervisor needs of the running application: its resource folder
// and its ApiProcess record. The webview shell's application implements it.
class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // The folder that holds the application's resources (for a build or an
  // installed copy, the folder of the host executable), or the shell's error.
  virtual Result<std::filesystem::path> resource_dir() const = 0;

  virtual ApiProcess& api_process() = 0;

  // Keeps the UI's pages from reaching the local API server's port from now
  // on, so that they meet a connection error rather than a program the host
  // did not start.
  virtual void keep_ui_from_local_api() = 0;
};

}  // namespace keelory_ai_desktop_lib
