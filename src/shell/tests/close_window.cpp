// keelory-close-window WINDOW-ID: asks an X window to close, as a window
// manager's close button does (WM_DELETE_WINDOW), for the host's tests.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: keelory-close-window WINDOW-ID\n", stderr);
    return 2;
  }
  const auto close_display = [](Display* d) { XCloseDisplay(d); };
  // The unique_ptr with the lambda deleter closes the display on every return after it opens;
  // XOpenDisplay(nullptr) uses the DISPLAY environment variable.
  std::unique_ptr<Display, decltype(close_display)> display(XOpenDisplay(nullptr), close_display);
  if (!display) {
    std::fputs("keelory-close-window: cannot open the display\n", stderr);
    return 1;
  }
  // Base 0 accepts decimal, 0x-prefixed hex or leading-0 octal ids; text with no digits gives
  // window 0.
  const Window window = std::strtoul(argv[1], nullptr, 0);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] =
      static_cast<long>(XInternAtom(display.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // The message goes straight to the target window with no event mask, and XFlush sends it before
  // main returns.
  XSendEvent(display.get(), window, False, NoEventMask, &event);
  XFlush(display.get());
  return 0;
}
