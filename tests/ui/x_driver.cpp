// SPDX-License-Identifier: MIT
// The test's own X connection acting as the user and the application.
#include "x_driver.h"

#include <glib.h>
#include <thread>

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace kelvo::ui::test {

XDriver::XDriver() {
  // Without DISPLAY no connection is tried and display_ stays null.
  if (!getenv("DISPLAY")) return;
  // The test asks about windows that may be gone; such errors only mean "no such window". Set
  // once, before the kit's connection chains its own handler in front of it.
  static bool handlerSet = false;
  // The flag is static, so the handler is installed once per process, however many tests make a
  // driver.
  if (!handlerSet) {
    // Returning 0 discards the error, so queries about vanished windows just fail instead of
    // ending the process.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    handlerSet = true;
  }
  // A busy machine may refuse a connection for a moment; try for a while before giving up.
  for (int attempt = 0; attempt < 20 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (display_) root_ = DefaultRootWindow(display_);
}

XDriver::~XDriver() {
  if (display_) {
    // Leave no button or key held for the next test.
    for (unsigned b = 1; b <= 3; ++b) XTestFakeButtonEvent(display_, b, False, CurrentTime);
    XSync(display_, False);
    XCloseDisplay(display_);
  }
}

::Window XDriver::makeAppWindow(int x, int y, int width, int height) {
  XSetWindowAttributes attributes{};
  attributes.background_pixel = 0x203040;
  // StructureNotifyMask is what delivers the MapNotify awaited below.
  attributes.event_mask = StructureNotifyMask;
  ::Window window = XCreateWindow(display_, root_, x, y, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                                  CopyFromParent, CWBackPixel | CWEventMask, &attributes);
  XMapWindow(display_, window);
  XEvent event;
  // Blocks until the window is mapped, so tests can move the pointer over it at once. Other
  // structure events are skipped.
  do XWindowEvent(display_, window, StructureNotifyMask, &event);
  while (event.type != MapNotify);
  return window;
}

void XDriver::resize(::Window window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // The sync makes the server apply the resize before the caller starts pumping.
  XSync(display_, False);
}

// With done, returns true as soon as it holds, else its value at the deadline. Without done, runs
// for the full ms and returns true.
bool XDriver::pump(int ms, const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (done && done()) return true;
    // The sync pushes queued requests to the server before the kit's pending work runs.
    XSync(display_, False);
    // Runs every ready source of the default GLib context without blocking, until none is left.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (done && done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done ? done() : true;
}

void XDriver::moveTo(int rootX, int rootY) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
  XSync(display_, False);
}

void XDriver::moveTo(::Window window, int x, int y) {
  int rx = 0;
  int ry = 0;
  ::Window child = 0;
  // Turns window coordinates into root ones. Points outside the window, even negative, are
  // allowed.
  XTranslateCoordinates(display_, window, root_, x, y, &rx, &ry, &child);
  moveTo(rx, ry);
}

void XDriver::button(unsigned number, bool press) {
  // XTest events act as real input. The sync makes them happen before the call returns.
  XTestFakeButtonEvent(display_, number, press ? True : False, CurrentTime);
  XSync(display_, False);
}

void XDriver::click(unsigned number) {
  button(number, true);
  button(number, false);
}

void XDriver::key(unsigned long keysym, bool press) {
  // The keysym is looked up in the server's current keyboard mapping.
  KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  XSync(display_, False);
}

void XDriver::tap(unsigned long keysym) {
  key(keysym, true);
  key(keysym, false);
}

void XDriver::type(const std::string& text) {
  for (char c : text) {
    // Printable ASCII keysyms are the characters' own codes.
    bool upper = c >= 'A' && c <= 'Z';
    // Uppercase letters go through Shift plus the lowercase keysym: 'K' gives Shift down, a tap of
    // 'k', Shift up.
    KeySym sym = static_cast<KeySym>(upper ? c - 'A' + 'a' : c);
    if (upper) key(XK_Shift_L, true);
    tap(sym);
    if (upper) key(XK_Shift_L, false);
  }
}

unsigned XDriver::bindSpareKey(unsigned long keysym) {
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display_, &min, &max);
  int perCode = 0;
  // One row per key code, perCode keysyms wide, from min to max.
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &perCode);
  unsigned spare = 0;
  // Searches from the highest key code downward for the first code with no symbols at all.
  for (int code = max; code >= min && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i)
      if (map[(code - min) * perCode + i] != NoSymbol) empty = false;
    if (empty) spare = static_cast<unsigned>(code);
  }
  XFree(map);
  // Returns 0 when every key code already has a symbol.
  if (!spare) return 0;
  KeySym syms[2] = {static_cast<KeySym>(keysym), static_cast<KeySym>(keysym)};
  // Binds one key code, with the keysym in both the unshifted and the shifted column.
  XChangeKeyboardMapping(display_, static_cast<int>(spare), 2, syms, 1);
  XSync(display_, False);
  return spare;
}

uint32_t XDriver::pixel(::Window window, int x, int y) {
  XImage* image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
  // 0xffffffff marks failure; real results are masked to 24 bits and never reach it.
  if (!image) return 0xffffffff;
  unsigned long value = XGetPixel(image, 0, 0);
  XDestroyImage(image);
  return static_cast<uint32_t>(value & 0xffffff);
}

KelvoRect XDriver::geometry(::Window window) {
  XWindowAttributes a;
  // A failed query, such as for a window that is gone, gives -1 in every field.
  if (!XGetWindowAttributes(display_, window, &a)) return {-1, -1, -1, -1};
  // Position is relative to the parent window; right and bottom are exclusive.
  return {a.x, a.y, a.x + a.width, a.y + a.height};
}

bool XDriver::viewable(::Window window) {
  XWindowAttributes a;
  // IsViewable needs the window and all of its ancestors to be mapped.
  return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

::Window XDriver::focus() {
  ::Window window = 0;
  int revert = 0;
  XGetInputFocus(display_, &window, &revert);
  return window;
}

}  // namespace kelvo::ui::test

namespace kelvo::ui::test {

::Window XDriver::findByTitle(const std::string& title) {
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  ::Window found = 0;
  // Only direct children of the root are searched; deeper windows are not.
  if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return 0;
  Atom name = XInternAtom(display_, "_NET_WM_NAME", False);
  for (unsigned i = 0; i < count && !found; ++i) {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads at most 256 32-bit units of the name, whatever its type.
    if (XGetWindowProperty(display_, children[i], name, 0, 256, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success &&
        data) {
      // items is the byte count for an 8-bit property. The first exact match wins and stops the
      // loop.
      if (std::string(reinterpret_cast<char*>(data), items) == title) found = children[i];
      XFree(data);
    }
  }
  // The child list is freed on every path after a successful query.
  if (children) XFree(children);
  return found;
}

}  // namespace kelvo::ui::test
