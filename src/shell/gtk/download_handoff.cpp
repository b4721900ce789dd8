/*
 * Sends each download from a popup window to the system's default application. take() connects
 * three static handlers to the download; their only shared state is the process-wide list of
 * document folders. The destination handler cancels any file whose media type has no document
 * extension. Otherwise it saves the file in a new temporary folder as "document" plus that
 * extension and records the folder. The finished handler opens the saved file only if
 * openable_path accepts it within those folders, then closes the window the download came from.
 */
#include "download_handoff.h"

#include <string>

#include "../desktop.h"
#include "gobject_handle.h"
#include "log.h"
#include "open_policy.h"

namespace keelory_shell::gtk {

namespace kl = keelory_ai_desktop_lib;

namespace {

// Casts a static member function to the untyped GCallback that g_signal_connect takes, so each
// signal must call it with matching parameters.
template <class F>
GCallback callback(F* function) {
  return reinterpret_cast<GCallback>(function);
}

// A download with no view, or a view not inside a GtkWindow, leaves nothing to close.
void close_source_window(WebKitDownload* download) {
  if (WebKitWebView* view = webkit_download_get_web_view(download)) {
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(toplevel)) gtk_widget_destroy(toplevel);
  }
}

}  // namespace

// The window argument is unused, and every handler gets null user data, so each one works only
// from the download itself.
void DownloadHandoff::take(WebKitDownload* download, GtkWidget*) {
  g_signal_connect(download, "decide-destination", callback(&on_decide_destination), nullptr);
  g_signal_connect(download, "finished", callback(&on_finished), nullptr);
  g_signal_connect(download, "failed", callback(&on_failed), nullptr);
}

// Returning TRUE tells WebKit the destination is decided here, even when the download was
// cancelled.
gboolean DownloadHandoff::on_decide_destination(WebKitDownload* download, gchar*, gpointer) {
  // The file's type decides whether it is opened and under which extension;
  // the page's name for it is not used.
  WebKitURIResponse* response = webkit_download_get_response(download);
  const char* media_type = response ? webkit_uri_response_get_mime_type(response) : nullptr;
  // A missing response or media type is passed on as empty text.
  const auto extension = kl::document_extension(media_type ? media_type : "");
  if (!extension) {
    kl::log_line(kl::LogStream::standard_error,
                 "Not opening a download of type " + kl::quoted_text(media_type ? media_type : "") +
                     ": only documents (PDF, Word, text, images) are opened");
    webkit_download_cancel(download);
    return TRUE;
  }
  GHandle<GError, g_error_free> error;
  GError* raw_error = nullptr;
  // g_dir_make_tmp replaces the X's to create a new uniquely named folder, one for each download.
  GHandle<char, g_free> folder =
      GHandle<char, g_free>::adopt(g_dir_make_tmp("keelory-document-XXXXXX", &raw_error));
  error = GHandle<GError, g_error_free>::adopt(raw_error);
  if (!folder) {
    kl::log_line(kl::LogStream::standard_error,
                 std::string("Could not save the document: ") + error.get()->message);
    webkit_download_cancel(download);
    return TRUE;
  }
  // Recorded before the file exists, so that on_finished's openable_path check accepts paths
  // inside this folder.
  desktop::add_document_folder(folder.get());
  const std::string file = "document" + std::string(*extension);
  GHandle<char, g_free> path =
      GHandle<char, g_free>::adopt(g_build_filename(folder.get(), file.c_str(), nullptr));
  GHandle<char, g_free> uri =
      GHandle<char, g_free>::adopt(g_filename_to_uri(path.get(), nullptr, nullptr));
  // With overwrite off, WebKit fails the download rather than replace a file already at this path.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void DownloadHandoff::on_finished(WebKitDownload* download, gpointer) {
  // A download cancelled before its destination was set has none, but its window still closes
  // below.
  if (const char* destination = webkit_download_get_destination(download)) {
    GHandle<char, g_free> path =
        GHandle<char, g_free>::adopt(g_filename_from_uri(destination, nullptr, nullptr));
    const auto folders = desktop::document_folders();
    // A destination that fails to convert to a file path is never opened.
    const auto document = path ? kl::openable_path(path.get(), folders) : std::nullopt;
    if (document) {
      const auto opened = desktop::open_with_default_handler(document->string());
      if (!opened.ok()) {
        kl::log_line(kl::LogStream::standard_error,
                     "Could not open the document: " + opened.error());
      }
    }
  }
  // Runs whether or not the document was opened.
  close_source_window(download);
}

void DownloadHandoff::on_failed(WebKitDownload* download, GError* error, gpointer) {
  // "finished" follows "failed"; it closes the window.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    kl::log_line(kl::LogStream::standard_error,
                 std::string("Could not save the document: ") + error->message);
  }
  (void)download;
}

// The themed icon name stays in effect when executable_dir fails or no icon file is found.
void set_default_window_icons(const Identity& identity) {
  gtk_window_set_default_icon_name(identity.product_name.c_str());
  // A copy run from its build folder has its icons beside the executable.
  const auto folder = desktop::executable_dir();
  if (!folder.ok()) return;
  // For example, an executable in /opt/app/bin looks for /opt/app/bin/icons/128x128.png.
  const std::string icon = (folder.value() / "icons" / "128x128.png").string();
  if (g_file_test(icon.c_str(), G_FILE_TEST_IS_REGULAR)) {
    gtk_window_set_default_icon_from_file(icon.c_str(), nullptr);
  }
}

}  // namespace keelory_shell::gtk
