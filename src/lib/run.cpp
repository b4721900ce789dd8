#include "run.h"

#include "app.h"
#include "assets/content_policy.h"
#include "identity.h"
#include "log.h"
#include "opener_plugin.h"
#include "platform/console.h"

namespace keelory_ai_desktop_lib {

namespace {

keelory_shell::WindowDescription main_window() {
  return {
      .label = "main",
      .title = "Keelory AI Desktop",
      .entry_path = "/index.html",
      .width = 1280,
      .height = 820,
      .min_width = 1024,
      .min_height = 700,
      .centered = false,
      .create_at_start = true,
  };
}

std::vector<keelory_shell::Capability> permissions() {
  return {{
      .identifier = "default",
      .windows = {"main"},
      .permissions = {"core:path:default", "core:event:default", "core:window:default",
                      "core:webview:default", "core:app:default", "core:image:default",
                      "core:resources:default", "core:menu:default", "core:tray:default",
                      "opener:default"},
  }};
}

keelory_shell::Context build_context(const RunOptions& options) {
  return {
      .identity = {.product_name = std::string(identity::kProductName),
                   .version = std::string(identity::kVersion),
                   .identifier = std::string(identity::kIdentifier),
                   .authors = std::string(identity::kAuthors),
                   .description = std::string(identity::kDescription)},
      .windows = {main_window()},
      .content_policy = build_time_content_policy(),
      .capabilities = permissions(),
      .assets = options.assets,
  };
}

}  // namespace

int run(const RunOptions& options) {
  const WaitOptions wait = options.wait;
  auto built =
      keelory_shell::Builder::default_builder()
          .plugin(keelory_shell::opener_plugin(/*link_interception=*/true))
          .manage<ApiProcess>()
          .setup([wait](keelory_shell::App& app) { start_api_server(app, wait); })
          .on_window_event([](keelory_shell::App& app, const keelory_shell::WindowEvent& event) {
            if (event.kind == keelory_shell::WindowEventKind::destroyed &&
                app.webview_windows().empty()) {
              stop_api_server(app);
            }
          })
          .build(build_context(options));
  if (!built.ok()) {
    platform::write_console(LogStream::standard_error,
                            "keelory-ai-desktop: fatal: " + built.error() + "\n");
    return 1;
  }
  built.value()->run();
  return 0;
}

}  // namespace keelory_ai_desktop_lib
