// The shell's backend on GTK 3 and WebKitGTK 4.1.
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <string>
#include <system_error>
#include <utility>

#include "../backend.h"
#include "../desktop.h"
#include "download_handoff.h"
#include "gobject_handle.h"
#include "open_policy.h"
#include "page_permissions.h"
#include "termination.h"
#include "url_opener.h"

namespace keelory_shell {

namespace kl = keelory_ai_desktop_lib;

namespace {

using gtk::GHandle;
using gtk::GObjectRef;

// The name under which the page's calls reach the host.
constexpr const char* kMessageHandler = "keelory";

// Gives the page `window.__KEELORY__.invoke(command, args)`, a promise of the
// command's text result. Arguments travel as text.
constexpr std::string_view kBridgeScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers &&
                  window.webkit.messageHandlers.keelory;
  const invoke = (command, args) => {
    if (!handler) return Promise.reject(new Error("host commands are not available"));
    const text = {};
    for (const [name, value] of Object.entries(args || {})) text[name] = String(value);
    return handler.postMessage({ command: String(command), args: text });
  };
  Object.defineProperty(window, "__KEELORY__", { value: Object.freeze({ invoke }) });
})();
)JS";

template <class F>
GCallback callback(F* function) {
  return reinterpret_cast<GCallback>(function);
}

std::string js_text(JSCValue* value) {
  GHandle<char, g_free> text = GHandle<char, g_free>::adopt(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// The call the page posted: {command: text, args: {name: text}}.
std::optional<Invocation> parse_invocation(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  auto command = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "command"));
  if (!command || !jsc_value_is_string(command.get())) return std::nullopt;
  Invocation invocation{.command = js_text(command.get()), .args = {}};
  auto args = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "args"));
  if (args && jsc_value_is_object(args.get())) {
    GHandle<char*, g_strfreev> names =
        GHandle<char*, g_strfreev>::adopt(jsc_value_object_enumerate_properties(args.get()));
    for (char** name = names.get(); name != nullptr && *name != nullptr; ++name) {
      auto value = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(args.get(), *name));
      if (value && jsc_value_is_string(value.get())) {
        invocation.args.emplace(*name, js_text(value.get()));
      }
    }
  }
  return invocation;
}

std::string host_of(const char* uri) {
  GHandle<GUri, g_uri_unref> parsed =
      GHandle<GUri, g_uri_unref>::adopt(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
  if (!parsed || g_uri_get_host(parsed.get()) == nullptr) return {};
  return g_uri_get_host(parsed.get());
}

// Whether the machine has a GPU that renders for this user: a DRM render node.
// Without one (a virtual machine, a remote desktop, no graphics driver) GL is
// Mesa's software rasteriser.
bool has_gpu_render_node() {
  std::error_code error;
  for (std::filesystem::directory_iterator entry("/dev/dri", error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

bool is_app_document(std::string_view uri) {
  const std::string origin(kAppOrigin);
  return uri == "about:blank" || uri.starts_with(origin + "/") || uri == origin ||
         uri.starts_with("blob:" + origin + "/");
}

// A page asks for a permission: granted only as grants_permission() decides
// (notifications, to the application's own pages). Anything else is left to
// WebKit's default, which denies it.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  const PagePermission kind = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)
                                  ? PagePermission::notifications
                                  : PagePermission::other;
  const char* page = webkit_web_view_get_uri(view);
  if (!grants_permission(kind, page ? page : "", kAppOrigin)) return FALSE;
  webkit_permission_request_allow(request);
  return TRUE;
}

// A click on a notification the page showed: WebKit hands it to the page (its
// `onclick`), and the window comes to the front, which the page cannot do.
void on_notification_clicked(WebKitNotification*, gpointer view) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(toplevel)) gtk_window_present(GTK_WINDOW(toplevel));
}

// WebKit's own handler then shows the notification through the desktop's
// notification service (none under a bare X server: nothing shows).
gboolean on_show_notification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
  // Tied to the view: a click after its window is gone does nothing.
  g_signal_connect_object(notification, "clicked", callback(&on_notification_clicked), view,
                          static_cast<GConnectFlags>(0));
  return FALSE;
}

// WebKit asks which origins may show notifications before any page runs:
// the application's own (as grants_permission() decides), no other. Its
// pages then find the permission granted and never need to ask for it.
void on_initialize_notification_permissions(WebKitWebContext* context, gpointer) {
  const std::string origin(kAppOrigin);
  if (!grants_permission(PagePermission::notifications, origin + "/", kAppOrigin)) return;
  GHandle<WebKitSecurityOrigin, webkit_security_origin_unref> allowed =
      GHandle<WebKitSecurityOrigin, webkit_security_origin_unref>::adopt(
          webkit_security_origin_new_for_uri(origin.c_str()));
  GList* allowed_origins = g_list_append(nullptr, allowed.get());
  webkit_web_context_initialize_notification_permissions(context, allowed_origins, nullptr);
  g_list_free(allowed_origins);
}

class GtkBackend final : public Backend {
 public:
  GtkBackend(BackendClient& client, const Identity& identity);
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  void create_window(const WindowDescription& description,
                     const std::vector<std::string>& page_scripts, bool hold_page) override;
  void load_entry_page(const std::string& label) override;
  void schedule(std::chrono::milliseconds delay, std::function<void()> task) override;
  InstanceOutcome claim_instance() override;
  void run_loop() override;
  std::vector<std::string> window_labels() const override;

 private:
  // One toplevel window with its web view. GTK owns the widgets; the record
  // holds plain pointers to them until the window's "destroy".
  struct WindowRecord {
    GtkBackend* backend;
    std::string label;
    bool runs_commands;  // only windows made from the description talk to the host
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GObjectRef<WebKitUserContentManager> content;
    std::string held_uri;  // the entry page, while it is held back
  };

  // A task waiting for its time in the main loop's source `source`.
  struct ScheduledTask {
    GtkBackend* backend;
    std::function<void()> task;
    guint source = 0;
  };

  WindowRecord& add_window(std::string label, bool runs_commands,
                           GObjectRef<WebKitUserContentManager> content, GtkWidget* view);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer record);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer record);
  static void on_ready_to_show(WebKitWebView* view, gpointer record);
  static void on_close(WebKitWebView* view, gpointer record);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer record);
  static void on_title(WebKitWebView* view, GParamSpec*, gpointer record);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer record);
  static void on_focus_in(GtkWidget*, GdkEvent*, gpointer record);
  static void on_destroy(GtkWidget* window, gpointer record);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static gboolean on_scheduled(gpointer task);
  void end_loop();

  BackendClient& client_;
  std::string identifier_;
  GObjectRef<GtkApplication> application_;
  bool holding_application_ = false;
  bool own_activation_pending_ = false;
  GObjectRef<WebKitWebContext> context_;
  gtk::DownloadHandoff downloads_;
  std::list<WindowRecord> windows_;
  std::list<ScheduledTask> scheduled_;
  unsigned popup_count_ = 0;
};

GtkBackend::GtkBackend(BackendClient& client, const Identity& identity)
    : client_(client), identifier_(identity.identifier) {
  // A profile of our own, kept between runs: the UI's session lives in local storage.
  GHandle<char, g_free> data_dir = GHandle<char, g_free>::adopt(
      g_build_filename(g_get_user_data_dir(), identity.identifier.c_str(), nullptr));
  GHandle<char, g_free> cache_dir = GHandle<char, g_free>::adopt(
      g_build_filename(g_get_user_cache_dir(), identity.identifier.c_str(), nullptr));
  auto data_manager = GObjectRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  context_ = GObjectRef<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data_manager.get()));

  const std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  g_signal_connect(context_.get(), "download-started", callback(&on_download_started), this);
  g_signal_connect(context_.get(), "initialize-notification-permissions",
                   callback(&on_initialize_notification_permissions), nullptr);
}

GtkBackend::~GtkBackend() {
  for (const ScheduledTask& pending : scheduled_) g_source_remove(pending.source);
  g_signal_handlers_disconnect_by_data(context_.get(), this);
  if (application_) g_signal_handlers_disconnect_by_data(application_.get(), this);
  // Windows still open when the application object goes away.
  while (!windows_.empty()) gtk_widget_destroy(windows_.front().window);
}

void GtkBackend::create_window(const WindowDescription& description,
                               const std::vector<std::string>& page_scripts, bool hold_page) {
  auto content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  std::vector<std::string> scripts{std::string(kBridgeScript)};
  scripts.insert(scripts.end(), page_scripts.begin(), page_scripts.end());
  for (const std::string& source : scripts) {
    GHandle<WebKitUserScript, webkit_user_script_unref> script =
        GHandle<WebKitUserScript, webkit_user_script_unref>::adopt(
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content.get(), script.get());
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(),
                                                                         kMessageHandler, nullptr);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content.get(), nullptr));
  // The UI opens documents in new windows after a download, when the click that
  // asked for them may no longer count as a gesture. Letting scripts open
  // windows is safe here: on_create opens only the application's own documents.
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Accelerated compositing on the software rasteriser costs the web process
  // about 100 MB (a shader compiler and its buffers) and the first page
  // seconds of start-up, and gives our pages nothing. Windows the page opens
  // share these settings.
  static const bool gpu = has_gpu_render_node();
  if (!gpu) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  WindowRecord& record = add_window(description.label, true, std::move(content), view);
  g_signal_connect(record.content.get(), "script-message-with-reply-received::keelory",
                   callback(&on_message), &record);

  GtkWindow* window = GTK_WINDOW(record.window);
  gtk_window_set_title(window, description.title.c_str());
  gtk_window_set_default_size(window, description.width, description.height);
  if (description.min_width || description.min_height) {
    // Size hints apply to the window's content area, in logical pixels.
    GdkGeometry geometry{};
    geometry.min_width = description.min_width.value_or(0);
    geometry.min_height = description.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_position(window, description.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);

  const std::string uri = std::string(kAppOrigin) + description.entry_path;
  if (hold_page) {
    // An empty document of the application's own origin starts the web
    // process now, and the entry page later loads into that same process.
    record.held_uri = uri;
    const std::string base = std::string(kAppOrigin) + "/";
    webkit_web_view_load_html(record.view, "<!doctype html><title></title>", base.c_str());
  } else {
    webkit_web_view_load_uri(record.view, uri.c_str());
  }
  gtk_widget_show_all(record.window);
}

void GtkBackend::load_entry_page(const std::string& label) {
  for (WindowRecord& record : windows_) {
    if (record.label != label || record.held_uri.empty()) continue;
    const std::string uri = std::exchange(record.held_uri, std::string());
    webkit_web_view_load_uri(record.view, uri.c_str());
  }
}

void GtkBackend::schedule(std::chrono::milliseconds delay, std::function<void()> task) {
  ScheduledTask& pending =
      scheduled_.emplace_back(ScheduledTask{.backend = this, .task = std::move(task), .source = 0});
  pending.source = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                                      &on_scheduled, &pending, nullptr);
}

gboolean GtkBackend::on_scheduled(gpointer data) {
  auto* pending = static_cast<ScheduledTask*>(data);
  GtkBackend& backend = *pending->backend;
  std::function<void()> task = std::move(pending->task);
  backend.scheduled_.remove_if([pending](const ScheduledTask& t) { return &t == pending; });
  task();  // may schedule more
  return G_SOURCE_REMOVE;
}

GtkBackend::WindowRecord& GtkBackend::add_window(std::string label, bool runs_commands,
                                                 GObjectRef<WebKitUserContentManager> content,
                                                 GtkWidget* view) {
  WindowRecord& record = windows_.emplace_back(WindowRecord{
      .backend = this,
      .label = std::move(label),
      .runs_commands = runs_commands,
      .window = gtk_window_new(GTK_WINDOW_TOPLEVEL),
      .view = WEBKIT_WEB_VIEW(view),
      .content = std::move(content),
      .held_uri = {},
  });
  gtk_container_add(GTK_CONTAINER(record.window), view);
  if (GList* icons = gtk_window_get_default_icon_list(); icons != nullptr) {
    gtk_window_set_icon_list(GTK_WINDOW(record.window), icons);
    g_list_free(icons);
  }
  g_signal_connect(record.window, "delete-event", callback(&on_delete), &record);
  g_signal_connect(record.window, "focus-in-event", callback(&on_focus_in), &record);
  g_signal_connect(record.window, "destroy", callback(&on_destroy), &record);
  g_signal_connect(record.view, "create", callback(&on_create), &record);
  g_signal_connect(record.view, "decide-policy", callback(&on_decide_policy), &record);
  g_signal_connect(record.view, "close", callback(&on_close), &record);
  g_signal_connect(record.view, "permission-request", callback(&on_permission_request), nullptr);
  g_signal_connect(record.view, "show-notification", callback(&on_show_notification), nullptr);
  return record;
}

// Whether a process other than this one owns `name` on the bus.
bool owned_by_another(GDBusConnection* bus, const std::string& name) {
  if (bus == nullptr) return false;
  GVariant* raw = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, nullptr);
  if (raw == nullptr) return false;
  GHandle<GVariant, g_variant_unref> reply = GHandle<GVariant, g_variant_unref>::adopt(raw);
  const char* owner = nullptr;
  g_variant_get(reply.get(), "(&s)", &owner);
  const char* self = g_dbus_connection_get_unique_name(bus);
  return owner != nullptr && (self == nullptr || std::string_view(owner) != self);
}

// The session bus convention for single-instance applications: the first copy
// owns the application's identifier on the bus; a later start finds it there,
// asks it to activate (show its window) and ends.
InstanceOutcome GtkBackend::claim_instance() {
  application_ = GObjectRef<GtkApplication>::adopt(
      gtk_application_new(identifier_.c_str(), G_APPLICATION_DEFAULT_FLAGS));
  GApplication* application = G_APPLICATION(application_.get());
  g_signal_connect(application, "activate", callback(&on_activate), this);
  GError* raw_error = nullptr;
  const gboolean registered = g_application_register(application, nullptr, &raw_error);
  auto error = GHandle<GError, g_error_free>::adopt(raw_error);
  if (!registered) {
    // Most likely the running copy is busy (it does not answer while it waits
    // for its server) or hangs. Starting a second copy would only collide with
    // the first one's server.
    const std::string why = error ? error.get()->message : "the session bus refused";
    GHandle<GDBusConnection, g_object_unref> bus = GHandle<GDBusConnection, g_object_unref>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (owned_by_another(bus.get(), identifier_)) return {InstanceClaim::unanswered, why};
    return {InstanceClaim::unchecked, why};
  }
  if (g_application_get_is_remote(application)) {
    // Running it sends the activation to the other copy and leaves the bus
    // cleanly; then the message must have left before this process ends.
    g_application_run(application, 0, nullptr);
    GHandle<GDBusConnection, g_object_unref> bus = GHandle<GDBusConnection, g_object_unref>::adopt(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (bus) g_dbus_connection_flush_sync(bus.get(), nullptr, nullptr);
    return {InstanceClaim::handed_over, {}};
  }
  if (g_application_get_dbus_connection(application) == nullptr) {
    return {InstanceClaim::unchecked, "there is no session bus"};
  }
  return {InstanceClaim::primary, {}};
}

// Another start of the application: show the main window, or the newest
// window when the main one has been closed.
void GtkBackend::on_activate(GApplication*, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  if (std::exchange(backend.own_activation_pending_, false)) return;
  if (backend.windows_.empty()) return;
  const auto main = std::find_if(backend.windows_.begin(), backend.windows_.end(),
                                 [](const WindowRecord& r) { return r.runs_commands; });
  WindowRecord& shown = main != backend.windows_.end() ? *main : backend.windows_.back();
  gtk_window_present(GTK_WINDOW(shown.window));
  backend.client_.reopened();
}

// The application's run leaves the session bus properly at the end; it lasts
// while the application is held, from here until the last window is gone.
void GtkBackend::run_loop() {
  gtk::close_windows_on_termination([this] {
    std::vector<GtkWidget*> open;
    for (const WindowRecord& record : windows_) open.push_back(record.window);
    for (GtkWidget* window : open) gtk_widget_destroy(window);
  });
  if (!application_) {
    if (!windows_.empty()) gtk_main();
    return;
  }
  GApplication* application = G_APPLICATION(application_.get());
  if (!windows_.empty()) {
    g_application_hold(application);
    holding_application_ = true;
  }
  own_activation_pending_ = true;  // the run activates the application once itself
  g_application_run(application, 0, nullptr);
}

void GtkBackend::end_loop() {
  if (std::exchange(holding_application_, false)) {
    // Quit rather than only release: a hold taken elsewhere (the desktop's
    // portal, a web view still tearing down) must not outlive the last window.
    g_application_release(G_APPLICATION(application_.get()));
    g_application_quit(G_APPLICATION(application_.get()));
  } else if (gtk_main_level() > 0) {
    gtk_main_quit();
  }
}

std::vector<std::string> GtkBackend::window_labels() const {
  std::vector<std::string> labels;
  for (const WindowRecord& record : windows_) labels.push_back(record.label);
  return labels;
}

void GtkBackend::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  if (host_of(webkit_uri_scheme_request_get_uri(request)) != "localhost") {
    GHandle<GError, g_error_free> error = GHandle<GError, g_error_free>::adopt(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such application origin"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const kl::AssetResponse answer =
      backend.client_.serve_asset(webkit_uri_scheme_request_get_path(request));
  if (answer.status != 200) {
    GHandle<GError, g_error_free> error = GHandle<GError, g_error_free>::adopt(
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "the UI asset could not be served"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  GHandle<GBytes, g_bytes_unref> bytes =
      GHandle<GBytes, g_bytes_unref>::adopt(g_bytes_new(answer.body->data(), answer.body->size()));
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body->size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), answer.media_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.media_type.c_str());
  if (answer.content_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", answer.content_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean GtkBackend::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  const std::optional<Invocation> invocation = parse_invocation(message);
  if (!invocation) {
    webkit_script_message_reply_return_error_message(reply, "malformed host command call");
    return TRUE;
  }
  const char* page = webkit_web_view_get_uri(record.view);
  const kl::Result<std::string> outcome =
      record.runs_commands
          ? record.backend->client_.invoke(record.label, page ? page : "", *invocation)
          : kl::Result<std::string>::failure("host commands are not available in this window");
  if (!outcome.ok()) {
    webkit_script_message_reply_return_error_message(reply, outcome.error().c_str());
    return TRUE;
  }
  auto value = GObjectRef<JSCValue>::adopt(
      jsc_value_new_string(jsc_value_get_context(message), outcome.value().c_str()));
  webkit_script_message_reply_return_value(reply, value.get());
  return TRUE;
}

// A window the page opens, for example a document shown from an object
// address. It shares the opener's web process so the address resolves, and
// gets a content manager of its own with no route to host commands.
GtkWidget* GtkBackend::on_create(WebKitWebView* view, WebKitNavigationAction* action,
                                 gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr || !is_app_document(uri)) {
    // A new window for an outside address: the system's browser shows it when
    // the user clicked a link; nothing opens for a script's own attempt.
    if (uri != nullptr && webkit_navigation_action_is_user_gesture(action)) {
      if (auto url = kl::openable_url(uri)) (void)desktop::open_with_default_handler(*url);
    }
    return nullptr;
  }
  GtkBackend& backend = *record.backend;
  // Once the application's own windows are gone the host is ending: a page
  // still running its scripts opens nothing that would keep it alive.
  if (std::none_of(backend.windows_.begin(), backend.windows_.end(),
                   [](const WindowRecord& r) { return r.runs_commands; })) {
    return nullptr;
  }
  auto content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  GtkWidget* popup_view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view,
                                                  "user-content-manager", content.get(), nullptr));
  WindowRecord& popup = backend.add_window("popup-" + std::to_string(++backend.popup_count_), false,
                                           std::move(content), popup_view);
  gtk_window_set_default_size(GTK_WINDOW(popup.window), 1000, 760);
  gtk_window_set_title(GTK_WINDOW(popup.window), "Keelory AI");
  g_signal_connect(popup.view, "ready-to-show", callback(&on_ready_to_show), &popup);
  g_signal_connect(popup.view, "notify::title", callback(&on_title), &popup);
  return popup_view;
}

void GtkBackend::on_ready_to_show(WebKitWebView*, gpointer data) {
  gtk_widget_show_all(static_cast<WindowRecord*>(data)->window);
}

void GtkBackend::on_close(WebKitWebView*, gpointer data) {
  gtk_widget_destroy(static_cast<WindowRecord*>(data)->window);
}

void GtkBackend::on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(GTK_WINDOW(static_cast<WindowRecord*>(data)->window),
                       title && *title ? title : "Keelory AI");
}

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  if (record.runs_commands) return FALSE;  // the application's own windows: the default
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // An opened document's window shows the document it was opened for and
    // what the user clicks to; everything outside goes to the system's browser.
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri ? uri : "";
    if (address == "about:blank") return FALSE;
    constexpr const char* kShown = "keelory-shown";
    const bool first = g_object_get_data(G_OBJECT(record.view), kShown) == nullptr;
    switch (kl::popup_navigation(is_app_document(address), first,
                                 webkit_navigation_action_is_user_gesture(action))) {
      case kl::PopupNavigation::load:
        g_object_set_data(G_OBJECT(record.view), kShown, GINT_TO_POINTER(1));
        return FALSE;
      case kl::PopupNavigation::to_browser:
        if (auto url = kl::openable_url(address)) (void)desktop::open_with_default_handler(*url);
        break;
      case kl::PopupNavigation::ignore:
        break;
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // A document the webview cannot show (a Word file) goes to the system's
    // default application instead.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto& backend = *static_cast<GtkBackend*>(self);
  WebKitWebView* source = webkit_download_get_web_view(download);
  for (WindowRecord& record : backend.windows_) {
    if (record.view == source && !record.runs_commands) {
      backend.downloads_.take(download, record.window);
      return;
    }
  }
  webkit_download_cancel(download);  // the application's own window downloads nothing
}

gboolean GtkBackend::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  record.backend->client_.window_event({record.label, WindowEventKind::close_requested});
  return FALSE;  // let the window close
}

void GtkBackend::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto& record = *static_cast<WindowRecord*>(data);
  record.backend->client_.window_event({record.label, WindowEventKind::focused});
}

void GtkBackend::on_destroy(GtkWidget*, gpointer data) {
  auto* record = static_cast<WindowRecord*>(data);
  GtkBackend& backend = *record->backend;
  g_signal_handlers_disconnect_by_data(record->window, record);
  g_signal_handlers_disconnect_by_data(record->view, record);
  g_signal_handlers_disconnect_by_data(record->content.get(), record);
  const std::string label = record->label;
  backend.windows_.remove_if([record](const WindowRecord& r) { return &r == record; });
  // The hook sees the window gone: it asks which windows are left.
  backend.client_.window_event({label, WindowEventKind::destroyed});
  if (backend.windows_.empty()) backend.end_loop();
}

}  // namespace

kl::Result<std::unique_ptr<Backend>> make_backend(BackendClient& client, const Identity& identity) {
  using Outcome = kl::Result<std::unique_ptr<Backend>>;
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    return Outcome::failure(std::string("cannot open the display") +
                            (display && *display ? std::string(" ") + display : std::string()) +
                            ": the window system is not available");
  }
  g_set_prgname(identity.product_name.c_str());
  g_set_application_name("Keelory AI");
  gtk::set_default_window_icons(identity);
  return Outcome::success(std::make_unique<GtkBackend>(client, identity));
}

}  // namespace keelory_shell
