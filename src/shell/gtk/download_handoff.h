#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "../context.h"

namespace keelory_shell::gtk {

// Hands a document that the webview cannot show to the system's default
// application: it is saved into a private folder (owner-only, named by us,
// never by the page) and opened from there; the blank window it came in closes.
class DownloadHandoff {
 public:
  void take(WebKitDownload* download, GtkWidget* window);

 private:
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer);
  static void on_finished(WebKitDownload* download, gpointer);
  static void on_failed(WebKitDownload* download, GError* error, gpointer);
};

// Gives every window the application's icon.
void set_default_window_icons(const Identity& identity);

}  // namespace keelory_shell::gtk
