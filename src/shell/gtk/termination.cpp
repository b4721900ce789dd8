/*
 * Runs SIGTERM and SIGINT through GLib's main loop into one stored close action. The first call to
 * close_windows_on_termination installs both handlers, and every call replaces the action they
 * run. A signal that arrives before any action is set only logs its line.
 */
#include "termination.h"

#include <glib-unix.h>

#include <csignal>
#include <string>

#include "log.h"

namespace keelory_shell::gtk {

namespace kl = keelory_ai_desktop_lib;

namespace {

std::function<void()>& close_action() {
  static std::function<void()> action;
  return action;
}

template <int Signal>
gboolean on_signal(gpointer) {
  kl::log_line(kl::LogStream::standard_output, std::string("Stopping on ") +
                                                   (Signal == SIGTERM ? "SIGTERM" : "SIGINT") +
                                                   ": closing the windows");
  if (close_action()) close_action()();
  // G_SOURCE_CONTINUE keeps the GLib source installed, so a second signal logs and runs the action
  // again.
  return G_SOURCE_CONTINUE;
}

}  // namespace

void close_windows_on_termination(std::function<void()> close_all_windows) {
  static const bool installed = [] {
    g_unix_signal_add(SIGTERM, &on_signal<SIGTERM>, nullptr);
    g_unix_signal_add(SIGINT, &on_signal<SIGINT>, nullptr);
    return true;
  }();
  (void)installed;
  close_action() = std::move(close_all_windows);
}

}  // namespace keelory_shell::gtk
