#pragma once

#include <functional>

namespace keelory_shell::gtk {

// SIGTERM and SIGINT end the application the way closing its last window does:
// a line says which signal came, then `close_all_windows` runs on the main
// loop, so the window-event hook stops the server and the loop ends. Without
// this the default action would end the host on the spot, leaving its server
// and its port file behind. Installed once; later calls change the action.
void close_windows_on_termination(std::function<void()> close_all_windows);

}  // namespace keelory_shell::gtk
