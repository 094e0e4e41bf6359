#include "frame_extents.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QWidget>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace mirte {

namespace {

bool WindowManagerSupports(Display* display, Atom atom) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
  if (XGetWindowProperty(display, DefaultRootWindow(display), supported, 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) != Success) {
    return false;
  }
  bool found = false;
  if (type == XA_ATOM && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == atom;
  }
  if (data != nullptr) XFree(data);
  return found;
}

std::optional<QMargins> ReadExtents(Display* display, Window window, Atom extents) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<QMargins> margins;
  if (type == XA_CARDINAL && format == 32 && count == 4) {
    // Left, right, top, bottom, each as a long.
    auto* v = reinterpret_cast<long*>(data);
    margins = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                       static_cast<int>(v[3]));
  }
  if (data != nullptr) XFree(data);
  return margins;
}

}  // namespace

std::optional<QMargins> RequestFrameExtents(QWidget* window) {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  Display* display = x11 ? x11->display() : nullptr;
  if (display == nullptr) return std::nullopt;
  Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
  Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
  if (!WindowManagerSupports(display, request)) return std::nullopt;
  const Window id = static_cast<Window>(window->winId());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = request;
  event.xclient.format = 32;
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
  // The window manager sets the property on the window at once; a window
  // manager that is busy gets a fifth of a second.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (auto margins = ReadExtents(display, id, extents)) return margins;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

}  // namespace mirte
