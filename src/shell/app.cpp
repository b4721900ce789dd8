/*
 * Implements the application object that sits between the platform backend and the page. The
 * backend calls in through BackendClient for assets, page commands, window events and reopen
 * requests, and App answers from its context, state and registered commands. Builder collects
 * plugins, state and hooks, constructs the App, then creates the backend with the App as its
 * client. backend_ is null until build succeeds, so nothing that uses it may run before then.
 * Every page call passes the CommandGate before a handler is looked up by name.
 */
#include "app.h"

#include <algorithm>
#include <utility>

#include "desktop.h"

namespace keelory_shell {

namespace kl = keelory_ai_desktop_lib;

namespace {

// Built-in sets come first, then each plugin's sets in registration order. Duplicates are kept
// here; the gate keeps the first set with a given identifier, because emplace ignores later ones.
std::vector<PermissionSet> all_permission_sets(const std::vector<Plugin>& plugins) {
  std::vector<PermissionSet> sets = builtin_permission_sets();
  for (const Plugin& plugin : plugins) {
    sets.insert(sets.end(), plugin.permission_sets.begin(), plugin.permission_sets.end());
  }
  return sets;
}

}  // namespace

App::App(Context context, StateRegistry state, std::vector<Plugin> plugins, SetupHook setup,
         WindowEventHook on_window_event, ReopenHook on_reopen)
    : context_(std::move(context)),
      state_(std::move(state)),
      commands_(builtin_commands()),
      gate_(std::string(kAppOrigin), all_permission_sets(plugins), context_.capabilities),
      setup_(std::move(setup)),
      on_window_event_(std::move(on_window_event)),
      on_reopen_(std::move(on_reopen)),
      assets_(context_.assets, context_.content_policy) {
  for (Plugin& plugin : plugins) {
    // Plugin commands follow the built-ins, and invoke takes the first match by name, so a plugin
    // command named like a built-in is never reached.
    for (Command& command : plugin.commands) commands_.push_back(std::move(command));
    if (!plugin.page_script.empty()) page_scripts_.push_back(std::move(plugin.page_script));
  }
}

App::~App() = default;

InstanceOutcome App::claim_instance() { return backend_->claim_instance(); }

void App::run() {
  if (setup_) setup_(*this);
  for (const WindowDescription& window : context_.windows) {
    if (window.create_at_start) {
      // A window's page is held only while pages are unreleased; if the setup hook already called
      // release_held_pages, windows made here load their pages at once.
      backend_->create_window(window, page_scripts_,
                              window.hold_page_until_released && !pages_released_);
    }
  }
  backend_->run_loop();
}

void App::release_held_pages() {
  // The exchange makes every call after the first a no-op. Labels of windows not created yet are
  // passed on too, and the backend ignores a window that does not exist.
  if (std::exchange(pages_released_, true)) return;
  for (const WindowDescription& window : context_.windows) {
    if (window.hold_page_until_released) backend_->load_entry_page(window.label);
  }
}

void App::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  backend_->schedule(delay, std::move(task));
}

std::vector<std::string> App::webview_windows() const { return backend_->window_labels(); }

kl::Result<std::filesystem::path> App::resource_dir() const { return desktop::executable_dir(); }

kl::ApiProcess& App::api_process() { return state_.get<kl::ApiProcess>(); }

void App::keep_ui_from_local_api() {
  assets_.set_content_policy(context_.content_policy_without_local_api);
}

kl::AssetResponse App::serve_asset(std::string_view path) { return assets_.serve(path); }

kl::Result<std::string> App::invoke(std::string_view window_label, std::string_view page_url,
                                    const Invocation& invocation) {
  using Outcome = kl::Result<std::string>;
  // Refusal is checked before lookup, so a page without the permission gets the refusal text
  // rather than "unknown". "Unknown" is reported only when a granted set lists a command that
  // nobody registered.
  if (std::string refusal = gate_.refusal(page_url, window_label, invocation.command);
      !refusal.empty()) {
    return Outcome::failure(std::move(refusal));
  }
  const auto command = std::find_if(commands_.begin(), commands_.end(),
                                    [&](const Command& c) { return c.name == invocation.command; });
  if (command == commands_.end()) {
    return Outcome::failure("command " + invocation.command + " is unknown");
  }
  return command->handler(*this, invocation.args);
}

void App::window_event(const WindowEvent& event) {
  if (on_window_event_) on_window_event_(*this, event);
}

void App::reopened() {
  if (on_reopen_) on_reopen_(*this);
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::on_window_event(WindowEventHook hook) {
  on_window_event_ = std::move(hook);
  return *this;
}

Builder& Builder::on_reopen(ReopenHook hook) {
  on_reopen_ = std::move(hook);
  return *this;
}

kl::Result<std::unique_ptr<App>> Builder::build(Context context) {
  std::unique_ptr<App> app(new App(std::move(context), std::move(state_), std::move(plugins_),
                                   std::move(setup_), std::move(on_window_event_),
                                   std::move(on_reopen_)));
  // Builder is a friend, so it can bind the App to its private BackendClient base. The reference
  // stays valid after the unique_ptr is moved, because the App itself stays where it was
  // allocated.
  BackendClient& client = *app;
  auto backend = make_backend(client, app->context_.identity);
  // On failure the App, with its hooks and state, is destroyed when this function returns.
  if (!backend.ok()) return kl::Result<std::unique_ptr<App>>::failure(backend.error());
  app->backend_ = std::move(backend.value());
  return kl::Result<std::unique_ptr<App>>::success(std::move(app));
}

}  // namespace keelory_shell
