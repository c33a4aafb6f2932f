// SPDX-License-Identifier: MIT
// A kit window: an X11 child of an application window, with events, timers, cursor, capture,
// scroll bars, file drops and full screen.
#include "ui/window.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>

#include "base/utf.h"
#include "ui/connection.h"
#include "ui/cursors.h"
#include "ui/drop_target.h"
#include "ui/scroll_bar.h"
#include "ui/surface.h"

namespace kelvo::ui {

namespace {

// The events selected on every window this code creates; handleXEvent answers each of them.
constexpr long kEventMask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | FocusChangeMask;
// A second left press within 500 ms and 4 pixels of the first counts as a double click.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickDistance = 4;
// A held arrow or trough repeats first after 350 ms, then every 50 ms.
constexpr int kScrollRepeatDelayMs = 350;
constexpr int kScrollRepeatMs = 50;

// Only Shift, Control and Alt (Mod1) are passed on; other modifier bits are dropped.
uint32_t modifiersOf(unsigned state) {
  uint32_t result = 0;
  if (state & ShiftMask) result |= kModShift;
  if (state & ControlMask) result |= kModControl;
  if (state & Mod1Mask) result |= kModAlt;
  return result;
}

// The 32-bit x8r8g8b8 layout of the kit's surfaces matches the visual, so a surface goes to the
// window as it is.
bool directVisual(Display* display, int screen) {
  // The visual must be 24 or 32 bits deep with red, green and blue in the bytes Cairo uses. The
  // server's pixmap format for that depth must also store 32 bits per pixel; if several formats
  // list the depth, the last one decides.
  Visual* visual = DefaultVisual(display, screen);
  int depth = DefaultDepth(display, screen);
  if ((depth != 24 && depth != 32) || visual->red_mask != 0xff0000 ||
      visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    return false;
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  bool ok = false;
  for (int i = 0; i < count; ++i)
    if (formats[i].depth == depth) ok = formats[i].bits_per_pixel == 32;
  if (formats) XFree(formats);
  return ok;
}

}  // namespace

// As an EventSink it receives the connection's X events for its window, and as a DropReceiver it
// receives file drops. Every event for the owner goes out through emit.
struct __attribute__((visibility("hidden"))) Window::Impl : EventSink, DropReceiver {
  Window* owner = nullptr;
  std::shared_ptr<Connection> connection;
  Display* display = nullptr;
  ::Window id = 0;
  ::Window parent = 0;
  // Cleared on DestroyNotify; the public methods then skip their X requests.
  bool exists = true;
  Handler handler;
  WindowOptions options;
  // Outer geometry in the parent.
  int x = 0;
  int y = 0;
  int width = 1;
  int height = 1;
  // The client size last sent in a Size event. create sets it to the starting size, so only
  // changes are reported.
  int deliveredWidth = -1;
  int deliveredHeight = -1;
  // Configure events made before the latest move request describe a place already left.
  unsigned long moveSerial = 0;
  // How many Size handlers are running, nested; emitSize does nothing while it is above 0.
  int sizeDepth = 0;
  bool focused = false;
  bool captured = false;
  bool cursorSet = false;
  PointerShape cursor = PointerShape::Arrow;
  GC gc = nullptr;
  // Whether surfaces can go to the server without converting each pixel; decided once at creation.
  bool direct = true;
  // Set to false by the destructor. Timers, the repeat source and code that calls emit keep a copy
  // and check it afterwards, because a handler may destroy the window.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Timers by id.
  std::map<int, GSource*> timers;
  // Double clicks.
  bool pressValid = false;
  Time pressTime = 0;
  int pressX = 0;
  int pressY = 0;
  // Exposure collected until the last event of a series.
  bool exposing = false;
  KelvoRect exposed{0, 0, 0, 0};
  // Scroll bars.
  ScrollBar bars[2] = {ScrollBar(ScrollBarKind::Horizontal), ScrollBar(ScrollBarKind::Vertical)};
  // The bar that took the left press, with the part that was pressed. Both are kept until the left
  // button is released.
  ScrollBar* activeBar = nullptr;
  ScrollBar::Part activePart = ScrollBar::Part::Nowhere;
  // The GLib timeout that repeats the request of a held arrow or trough; null when none runs.
  GSource* repeat = nullptr;
  // Full screen.
  bool fullScreen = false;
  // The geometry before full screen, restored when leaving it.
  KelvoRect savedRect{0, 0, 0, 0};
  // Drops.
  bool drops = false;

  ~Impl() override;
  void emit(const Event& event);
  void emitSize();
  // The client area is the window less the vertical bar's width when that bar is shown; the height
  // loses the horizontal bar in the same way.
  int clientWidth() const {
    return std::max(0, width - (bars[1].visible() ? ScrollBar::kThickness : 0));
  }
  int clientHeight() const {
    return std::max(0, height - (bars[0].visible() ? ScrollBar::kThickness : 0));
  }
  // Each bar's length depends on whether the other bar is shown.
  void placeBars() {
    bars[0].place(width, height, bars[1].visible());
    bars[1].place(width, height, bars[0].visible());
  }
  void drawBars();
  void barsChanged(bool wasH, bool wasV);
  void putImage(const Surface& surface, int sx, int sy, int w, int h, int dx, int dy);
  void handleXEvent(XEvent& event) override;
  void onButtonPress(XButtonEvent& button);
  void onButtonRelease(XButtonEvent& button);
  void onMotion(XMotionEvent& motion);
  void onKey(XKeyEvent& keyEvent, bool press);
  bool barPress(XButtonEvent& button);
  void scrollStep();
  void stopRepeat();
  void gone();
  ::Window dropWindow() const override { return id; }
  void receiveDrop(std::vector<std::string> paths) override {
    Event event;
    event.type = EventType::DropFiles;
    event.paths = std::move(paths);
    emit(event);
  }
};

// The alive flag drops first, so a callback already running that checks it stops. The connection
// forgets this object before the X window goes, so no later event reaches it. An error trap covers
// requests for a window the server may already have destroyed. In full screen, the parent that was
// unmapped on entry is mapped again.
Window::Impl::~Impl() {
  *alive = false;
  stopRepeat();
  for (auto& [timerId, source] : timers) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  timers.clear();
  if (drops) connection->dropTarget().remove(this);
  if (connection) {
    connection->removeSink(id);
    connection->unfollowWindow(parent, this);
  }
  if (display) {
    ErrorTrap trap(display);
    if (captured) XUngrabPointer(display, CurrentTime);
    if (fullScreen) XMapWindow(display, parent);  // the parent comes back with the view gone
    if (exists && id) XDestroyWindow(display, id);
    if (gc) XFreeGC(display, gc);
    XFlush(display);
  }
}

// Without a handler, events are dropped.
void Window::Impl::emit(const Event& event) {
  if (!handler) return;
  Handler copy = handler;  // the handler may replace itself or destroy the window
  copy(*owner, event);
}

void Window::Impl::emitSize() {
  // Showing or hiding a scroll bar inside a Size handler changes the size again; the new size
  // follows once the running handler returns.
  if (sizeDepth > 0) return;
  // Up to four rounds; each sends the client size if it differs from the last one sent. For
  // example, a Size handler shows the vertical bar, so the client loses 16 pixels: the nested call
  // returns at once, and the next round sends the narrower width. A destroyed window ends the loop
  // before its members are touched.
  auto token = alive;
  for (int round = 0; round < 4; ++round) {
    int w = clientWidth();
    int h = clientHeight();
    if (w == deliveredWidth && h == deliveredHeight) return;
    deliveredWidth = w;
    deliveredHeight = h;
    Event event;
    event.type = EventType::Size;
    event.width = w;
    event.height = h;
    ++sizeDepth;
    emit(event);
    if (!*token) return;
    --sizeDepth;
  }
}

// Runs when the server reports the window destroyed. The state is dropped and the connection stops
// routing to it before Destroyed is emitted, so the handler already sees exists() as false.
void Window::Impl::gone() {
  if (!exists) return;
  exists = false;
  captured = false;
  stopRepeat();
  if (drops) {
    connection->dropTarget().remove(this);
    drops = false;
  }
  connection->removeSink(id);
  connection->unfollowWindow(parent, this);
  Event event;
  event.type = EventType::Destroyed;
  emit(event);
}

// In the direct case, the XImage borrows the surface's memory without copying. Its data pointer is
// cleared before XDestroyImage so Xlib does not free memory Cairo owns. (sx, sy) selects the part
// of the surface and (dx, dy) its place in the window.
void Window::Impl::putImage(const Surface& surface, int sx, int sy, int w, int h, int dx, int dy) {
  if (!surface.valid() || w <= 0 || h <= 0 || !exists) return;
  const unsigned char* data = surface.data();
  if (direct) {
    XImage* image = XCreateImage(display, DefaultVisual(display, connection->screen()),
                                 DefaultDepth(display, connection->screen()), ZPixmap, 0,
                                 const_cast<char*>(reinterpret_cast<const char*>(data)),
                                 surface.width(), surface.height(), 32, surface.stride());
    if (!image) return;
    image->byte_order = LSBFirst;  // Cairo's pixels are native 32-bit words
    XPutImage(display, id, gc, image, sx, sy, dx, dy, w, h);
    image->data = nullptr;
    XDestroyImage(image);
  } else {
    // Another visual: the pixels are converted one by one into the server's format.
    XImage* image =
        XCreateImage(display, DefaultVisual(display, connection->screen()),
                     DefaultDepth(display, connection->screen()), ZPixmap, 0, nullptr, w, h, 32, 0);
    if (!image) return;
    image->data = static_cast<char*>(std::malloc(static_cast<size_t>(image->bytes_per_line) * h));
    // Each distinct colour is allocated once per call and cached in pixels. Multiplying by 257
    // widens 8 bits to X's 16, so 0xff becomes 0xffff. XDestroyImage later frees the buffer
    // allocated here.
    Colormap colormap = DefaultColormap(display, connection->screen());
    std::map<uint32_t, unsigned long> pixels;
    for (int row = 0; row < h; ++row) {
      for (int col = 0; col < w; ++col) {
        uint32_t value = surface.pixel(sx + col, sy + row);
        auto it = pixels.find(value);
        if (it == pixels.end()) {
          XColor color{};
          color.red = static_cast<unsigned short>(((value >> 16) & 0xff) * 257);
          color.green = static_cast<unsigned short>(((value >> 8) & 0xff) * 257);
          color.blue = static_cast<unsigned short>((value & 0xff) * 257);
          XAllocColor(display, colormap, &color);
          it = pixels.emplace(value, color.pixel).first;
        }
        XPutPixel(image, col, row, it->second);
      }
    }
    XPutImage(display, id, gc, image, 0, 0, dx, dy, w, h);
    XDestroyImage(image);
  }
  XFlush(display);
}

// Each shown bar is drawn into a surface of its own size, which bar.draw fills from (0, 0), and is
// put at the bar's place. When both bars show, the square between them is painted in the trough's
// grey.
void Window::Impl::drawBars() {
  for (ScrollBar& bar : bars) {
    if (!bar.visible()) continue;
    const KelvoRect& r = bar.rect();
    Surface surface(r.right - r.left, r.bottom - r.top);
    cairo_t* cr = cairo_create(surface.get());
    bar.draw(cr);
    cairo_destroy(cr);
    putImage(surface, 0, 0, surface.width(), surface.height(), r.left, r.top);
  }
  if (bars[0].visible() && bars[1].visible()) {
    Surface corner(ScrollBar::kThickness, ScrollBar::kThickness);
    cairo_t* cr = cairo_create(corner.get());
    cairo_set_source_rgb(cr, 0.91, 0.91, 0.91);
    cairo_paint(cr);
    cairo_destroy(cr);
    putImage(corner, 0, 0, corner.width(), corner.height(), width - ScrollBar::kThickness,
             height - ScrollBar::kThickness);
  }
}

// A Size event is needed only when a bar appeared or vanished, since only that changes the client
// area.
void Window::Impl::barsChanged(bool wasH, bool wasV) {
  placeBars();
  drawBars();
  if (wasH != bars[0].visible() || wasV != bars[1].visible()) emitSize();
}

void Window::Impl::stopRepeat() {
  if (repeat) {
    g_source_destroy(repeat);
    g_source_unref(repeat);
    repeat = nullptr;
  }
}

// One step of a held arrow or trough; true while it should go on repeating.
void Window::Impl::scrollStep() {
  // The window does not move the bar itself. The request carries the current position, which stays
  // as it is until the handler calls setScrollPos or setScrollInfo. The thumb and any other part
  // send nothing.
  if (!activeBar) return;
  Event event;
  event.type = EventType::Scroll;
  event.bar = activeBar->kind();
  switch (activePart) {
    case ScrollBar::Part::ArrowBack:
      event.request = ScrollRequest::LineUp;
      break;
    case ScrollBar::Part::ArrowForward:
      event.request = ScrollRequest::LineDown;
      break;
    case ScrollBar::Part::PageBack:
      event.request = ScrollRequest::PageUp;
      break;
    case ScrollBar::Part::PageForward:
      event.request = ScrollRequest::PageDown;
      break;
    default:
      return;
  }
  event.scrollPos = activeBar->pos();
  emit(event);
}

// Returns true when the press fell on a visible bar, so it is not reported as a click; only the
// left button starts anything there. The thumb starts a drag. Arrows and trough send their first
// step at once and then repeat; arrows are drawn sunken, the trough is not.
bool Window::Impl::barPress(XButtonEvent& button) {
  for (ScrollBar& bar : bars) {
    ScrollBar::Part part = bar.hitTest(button.x, button.y);
    if (part == ScrollBar::Part::Nowhere) continue;
    if (button.button != Button1) return true;  // other buttons on a bar do nothing
    activeBar = &bar;
    activePart = part;
    if (part == ScrollBar::Part::Thumb) {
      bar.beginDrag(bar.kind() == ScrollBarKind::Vertical ? button.y : button.x);
      drawBars();
      return true;
    }
    bar.setPressed(part == ScrollBar::Part::ArrowBack || part == ScrollBar::Part::ArrowForward
                       ? part
                       : ScrollBar::Part::Nowhere);
    drawBars();
    auto token = alive;
    scrollStep();
    // The handler of the first step may have destroyed the window; then nothing more is touched.
    if (!*token || !activeBar) return true;
    // Holding the button repeats the request, first after a pause.
    stopRepeat();
    struct Repeat {
      Impl* impl;
      std::shared_ptr<bool> alive;
      int wait;  // ticks left before the first repetition
    };
    // The first ticks only count down: 350 / 50 gives 7, so the first repetition comes about 350
    // ms after the press.
    auto* state = new Repeat{this, alive, kScrollRepeatDelayMs / kScrollRepeatMs};
    repeat = g_timeout_source_new(kScrollRepeatMs);
    // Lets the timeout fire inside a nested main loop that a handler runs, such as a modal
    // window's.
    g_source_set_can_recurse(repeat, TRUE);
    g_source_set_callback(
        repeat,
        [](gpointer data) -> gboolean {
          auto* r = static_cast<Repeat*>(data);
          if (!*r->alive || !r->impl->activeBar) return G_SOURCE_REMOVE;
          if (r->wait > 0) {
            --r->wait;
            return G_SOURCE_CONTINUE;
          }
          Impl* impl = r->impl;
          // The request repeats while the pointer stays on the pressed part (a trough stops once
          // the thumb has reached the pointer).
          ::Window root = 0;
          ::Window child = 0;
          int rx = 0;
          int ry = 0;
          int px = 0;
          int py = 0;
          unsigned mask = 0;
          // The pointer is read at each tick, relative to the window. While it is off the pressed
          // part, the tick sends nothing but keeps running until the release.
          XQueryPointer(impl->display, impl->id, &root, &child, &rx, &ry, &px, &py, &mask);
          if (impl->activeBar->hitTest(px, py) == impl->activePart) impl->scrollStep();
          return G_SOURCE_CONTINUE;
        },
        state, [](gpointer data) { delete static_cast<Repeat*>(data); });
    // GLib deletes the Repeat record when the source goes, whether through stopRepeat or by the
    // callback returning G_SOURCE_REMOVE.
    g_source_attach(repeat, connection->context());
    return true;
  }
  return false;
}

// Presses on a bar go to barPress. Buttons other than 1, 3, 4 and 5 are ignored.
void Window::Impl::onButtonPress(XButtonEvent& button) {
  if (barPress(button)) return;
  Event event;
  event.x = button.x;
  event.y = button.y;
  event.modifiers = modifiersOf(button.state);
  switch (button.button) {
    case Button1: {
      // Double clicks happen only with options.doubleClicks. Presses in one place at 0, 300 and
      // 600 ms give LeftDown, LeftDoubleClick and LeftDown, because a double click clears
      // pressValid.
      bool twice = options.doubleClicks && pressValid &&
                   button.time - pressTime <= kDoubleClickMs &&
                   std::abs(button.x - pressX) <= kDoubleClickDistance &&
                   std::abs(button.y - pressY) <= kDoubleClickDistance;
      event.type = twice ? EventType::LeftDoubleClick : EventType::LeftDown;
      // A third press starts a new pair.
      pressValid = !twice;
      pressTime = button.time;
      pressX = button.x;
      pressY = button.y;
      break;
    }
    case Button3:
      event.type = EventType::RightDown;
      break;
    case Button4:
    case Button5:
      event.type = EventType::Wheel;
      // Each wheel press is one notch of 120: button 4 is positive and button 5 negative.
      event.wheelDelta = button.button == Button4 ? 120 : -120;
      break;
    default:
      return;
  }
  emit(event);
}

void Window::Impl::onButtonRelease(XButtonEvent& button) {
  // A left release ends a bar gesture. The state is cleared before any event goes out, so calls
  // made by the handler find no bar in use. A thumb drag first reports ThumbPosition with the
  // dragged position; EndScroll then carries the bar's position, which the handler may have
  // changed in between.
  if (activeBar && button.button == Button1) {
    ScrollBar* bar = activeBar;
    ScrollBar::Part part = activePart;
    activeBar = nullptr;
    activePart = ScrollBar::Part::Nowhere;
    stopRepeat();
    bar->setPressed(ScrollBar::Part::Nowhere);
    auto token = alive;
    Event event;
    event.type = EventType::Scroll;
    event.bar = bar->kind();
    if (part == ScrollBar::Part::Thumb && bar->dragging()) {
      int position = bar->trackPos();
      bar->endDrag();
      event.request = ScrollRequest::ThumbPosition;
      event.scrollPos = position;
      emit(event);
      if (!*token) return;
    }
    // The thumb is redrawn at the bar's own position now that no drag overrides it.
    drawBars();
    event.request = ScrollRequest::EndScroll;
    event.scrollPos = bar->pos();
    emit(event);
    return;
  }
  Event event;
  event.x = button.x;
  event.y = button.y;
  event.modifiers = modifiersOf(button.state);
  if (button.button == Button1) {
    event.type = EventType::LeftUp;
    emit(event);
  } else if (button.button == Button3) {
    auto token = alive;
    event.type = EventType::RightUp;
    emit(event);
    if (!*token || !exists) return;
    // The context menu follows the release of the right button, at the pointer.
    Event menu;
    menu.type = EventType::ContextMenu;
    // The menu position is in root coordinates, unlike the other mouse events.
    menu.x = button.x_root;
    menu.y = button.y_root;
    emit(menu);
  }
}

void Window::Impl::onMotion(XMotionEvent& motion) {
  // Only the latest of several queued moves matters.
  XEvent next;
  while (XCheckTypedWindowEvent(display, id, MotionNotify, &next)) motion = next.xmotion;
  // During a bar gesture the client sees no motion. Only a thumb drag reports, with ThumbTrack,
  // and only when the tracked position changed.
  if (activeBar) {
    if (activePart == ScrollBar::Part::Thumb && activeBar->dragging()) {
      int before = activeBar->trackPos();
      int position =
          activeBar->dragTo(activeBar->kind() == ScrollBarKind::Vertical ? motion.y : motion.x);
      if (position != before) {
        drawBars();
        Event event;
        event.type = EventType::Scroll;
        event.bar = activeBar->kind();
        event.request = ScrollRequest::ThumbTrack;
        event.scrollPos = position;
        emit(event);
      }
    }
    return;
  }
  auto token = alive;
  // Inside the client area, or anywhere while captured, the handler first chooses the cursor
  // through SetCursor; over a scroll bar the arrow is set directly. MouseMove follows in both
  // cases.
  bool inClient =
      motion.x >= 0 && motion.y >= 0 && motion.x < clientWidth() && motion.y < clientHeight();
  if (inClient || captured) {
    Event choose;
    choose.type = EventType::SetCursor;
    choose.x = motion.x;
    choose.y = motion.y;
    emit(choose);
    if (!*token) return;
  } else {
    owner->setCursor(PointerShape::Arrow);  // over a scroll bar
  }
  Event event;
  event.type = EventType::MouseMove;
  event.x = motion.x;
  event.y = motion.y;
  event.modifiers = modifiersOf(motion.state);
  emit(event);
}

void Window::Impl::onKey(XKeyEvent& keyEvent, bool press) {
  if (!press) {
    // Without detectable auto-repeat a held key sends release and press with one time stamp:
    // the pair is a repetition, not a release.
    if (XEventsQueued(display, QueuedAfterReading)) {
      XEvent next;
      XPeekEvent(display, &next);
      if (next.type == KeyPress && next.xkey.keycode == keyEvent.keycode &&
          next.xkey.time == keyEvent.time)
        return;
    }
    // The connection's key record is updated only for real releases; event.repeat comes from
    // noteKeyPress on the same record.
    connection->noteKeyRelease(keyEvent.keycode);
  }
  Event event;
  event.type = press ? EventType::KeyDown : EventType::KeyUp;
  // Index 0 takes the key's first symbol without Shift applied; the modifiers arrive separately in
  // event.modifiers.
  event.key = static_cast<uint32_t>(XLookupKeysym(&keyEvent, 0));
  event.keycode = keyEvent.keycode;
  event.modifiers = modifiersOf(keyEvent.state);
  event.repeat = press && connection->noteKeyPress(keyEvent.keycode);
  event.native = &keyEvent;
  auto token = alive;
  emit(event);
  if (!*token || !press) return;
  // The Menu key and Shift+F10 ask for the context menu from the keyboard.
  if (event.key == key::kMenu || (event.key == key::kF10 && (event.modifiers & kModShift))) {
    Event menu;
    menu.type = EventType::ContextMenu;
    // Coordinates of -1 mark a menu asked for from the keyboard, with no pointer position.
    menu.x = -1;
    menu.y = -1;
    emit(menu);
  }
}

void Window::Impl::handleXEvent(XEvent& event) {
  switch (event.type) {
    case ConfigureNotify: {
      const XConfigureEvent& c = event.xconfigure;
      if (c.window == id) {
        if (c.serial < moveSerial) break;
        // The server's geometry replaces the local one; the bars are then placed again and a
        // changed client size is reported.
        x = c.x;
        y = c.y;
        width = c.width;
        height = c.height;
        placeBars();
        emitSize();
      } else if (c.window == parent && options.followParent && !fullScreen && exists) {
        // With followParent, the window tracks its parent's size and stays at the parent's
        // top-left corner. In full screen it has another parent and is left alone.
        if (c.width != width || c.height != height || x != 0 || y != 0) {
          XMoveResizeWindow(display, id, 0, 0, std::max(1, c.width), std::max(1, c.height));
          XFlush(display);
        }
      }
      break;
    }
    case DestroyNotify:
      if (event.xdestroywindow.window == id) gone();
      break;
    case ClientMessage:
      if (event.xclient.message_type == connection->atom("WM_PROTOCOLS") &&
          static_cast<Atom>(event.xclient.data.l[0]) == connection->atom("WM_DELETE_WINDOW")) {
        Event out;
        out.type = EventType::Close;
        emit(out);
      }
      break;
    case Expose: {
      const XExposeEvent& e = event.xexpose;
      // The rectangles of one series are joined into their bounding box: (0,0)-(10,10) and
      // (50,50)-(60,60) give (0,0)-(60,60). When count reaches 0, the bars are redrawn and Paint
      // gets the part that lies in the client area, if there is one.
      KelvoRect r{e.x, e.y, e.x + e.width, e.y + e.height};
      if (!exposing) {
        exposed = r;
        exposing = true;
      } else {
        exposed.left = std::min(exposed.left, r.left);
        exposed.top = std::min(exposed.top, r.top);
        exposed.right = std::max(exposed.right, r.right);
        exposed.bottom = std::max(exposed.bottom, r.bottom);
      }
      if (e.count > 0) break;
      exposing = false;
      drawBars();
      KelvoRect client{0, 0, clientWidth(), clientHeight()};
      KelvoRect part{std::max(exposed.left, client.left), std::max(exposed.top, client.top),
                     std::min(exposed.right, client.right),
                     std::min(exposed.bottom, client.bottom)};
      if (part.right > part.left && part.bottom > part.top) {
        Event out;
        out.type = EventType::Paint;
        out.rect = part;
        emit(out);
      }
      break;
    }
    case FocusIn:
    case FocusOut: {
      const XFocusChangeEvent& f = event.xfocus;
      // Keyboard grabs (a popup menu) move no focus; the window's own focus changes are the
      // details below, the others concern windows between it and the focus.
      if (f.mode == NotifyGrab || f.mode == NotifyUngrab) break;
      if (f.detail != NotifyAncestor && f.detail != NotifyInferior && f.detail != NotifyNonlinear)
        break;
      bool in = event.type == FocusIn;
      // Losing focus clears the connection's held keys, even when focus was already marked lost.
      // Gaining or losing focus is reported only on a change.
      if (!in) connection->forgetKeys();
      if (focused == in) break;
      focused = in;
      Event out;
      out.type = in ? EventType::FocusGained : EventType::FocusLost;
      emit(out);
      break;
    }
    case KeyPress:
    case KeyRelease:
      onKey(event.xkey, event.type == KeyPress);
      break;
    case ButtonPress:
      onButtonPress(event.xbutton);
      break;
    case ButtonRelease:
      onButtonRelease(event.xbutton);
      break;
    case MotionNotify:
      onMotion(event.xmotion);
      break;
    case EnterNotify: {
      const XCrossingEvent& c = event.xcrossing;
      // Entering over the client area asks for the cursor; over a bar, the cursor stays as it was.
      if (c.x < clientWidth() && c.y < clientHeight()) {
        Event choose;
        choose.type = EventType::SetCursor;
        choose.x = c.x;
        choose.y = c.y;
        emit(choose);
      }
      break;
    }
    case LeaveNotify:
      // Crossings caused by a grab or an ungrab are not reported as leaving.
      if (event.xcrossing.mode == NotifyNormal) {
        Event out;
        out.type = EventType::MouseLeave;
        emit(out);
      }
      break;
    default:
      break;
  }
}

// ---- Window ----

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) { impl_->owner = this; }

Window::~Window() = default;

// A Child needs a parent and lives inside it. Other kinds are created on the root, keep the parent
// only as their owner, and never follow it. A parent whose attributes cannot be read makes a child
// fail; for other kinds it is dropped as owner.
std::unique_ptr<Window> Window::create(KelvoWindow parent, const WindowOptions& requested,
                                       Handler handler) {
  WindowOptions options = requested;
  const bool child = options.kind == WindowKind::Child;
  if (child && !parent) return nullptr;
  std::shared_ptr<Connection> connection = Connection::forThisThread();
  if (!connection) return nullptr;
  Display* display = connection->display();
  auto impl = std::make_unique<Impl>();
  // The parent's size is read after its structure events are selected, so that no change of
  // size falls between the two.
  if (child) connection->followWindow(parent, impl.get());
  XWindowAttributes parentAttributes{};
  if (parent) {
    ErrorTrap trap(display);
    Status ok = XGetWindowAttributes(display, parent, &parentAttributes);
    if (trap.failed() || !ok) {
      if (child) {
        connection->unfollowWindow(parent, impl.get());
        return nullptr;
      }
      parent = 0;  // an owner that went away
    }
  }
  ::Window owner = parent;
  if (!child) {
    parent = connection->root();
    options.followParent = false;
  }
  impl->connection = connection;
  impl->display = display;
  impl->parent = parent;
  impl->options = options;
  impl->handler = std::move(handler);
  impl->direct = directVisual(display, connection->screen());
  // A following window covers its parent from (0, 0); others take options.rect. Each side is at
  // least 1 pixel.
  KelvoRect r = options.followParent
                    ? KelvoRect{0, 0, parentAttributes.width, parentAttributes.height}
                    : options.rect;
  impl->x = r.left;
  impl->y = r.top;
  impl->width = std::max(1, r.right - r.left);
  impl->height = std::max(1, r.bottom - r.top);

  int screen = connection->screen();
  XSetWindowAttributes attributes{};
  attributes.background_pixmap = None;  // nothing is cleared: presents alone paint the window
  attributes.border_pixel = 0;
  attributes.colormap = DefaultColormap(display, screen);
  attributes.event_mask = kEventMask;
  attributes.bit_gravity = NorthWestGravity;
  // Popups bypass the window manager and ask the server to save what they cover.
  attributes.override_redirect = options.kind == WindowKind::Popup;
  attributes.save_under = options.kind == WindowKind::Popup;
  ErrorTrap trap(display);
  impl->id = XCreateWindow(display, parent, impl->x, impl->y, static_cast<unsigned>(impl->width),
                           static_cast<unsigned>(impl->height), 0, DefaultDepth(display, screen),
                           InputOutput, DefaultVisual(display, screen),
                           CWBackPixmap | CWBorderPixel | CWColormap | CWEventMask | CWBitGravity |
                               CWOverrideRedirect | CWSaveUnder,
                           &attributes);
  // The error trap catches a failed XCreateWindow.
  if (trap.failed() || !impl->id) return nullptr;
  impl->gc = XCreateGC(display, impl->id, 0, nullptr);
  connection->addSink(impl->id, impl.get());
  if (options.kind == WindowKind::Dialog) {
    // A dialog stays above its owner's top-level window and is closed through the protocol.
    if (owner) {
      ::Window top = connection->dropTarget().topLevelOf(owner);
      XSetTransientForHint(display, impl->id, top);
    }
    Atom type = connection->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    XChangeProperty(display, impl->id, connection->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
    Atom modal = connection->atom("_NET_WM_STATE_MODAL");
    XChangeProperty(display, impl->id, connection->atom("_NET_WM_STATE"), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&modal), 1);
    Atom deleteWindow = connection->atom("WM_DELETE_WINDOW");
    XSetWMProtocols(display, impl->id, &deleteWindow, 1);
    // Equal minimum and maximum hints keep the dialog at its size.
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = impl->x;
    hints.y = impl->y;
    hints.width = hints.min_width = hints.max_width = impl->width;
    hints.height = hints.min_height = hints.max_height = impl->height;
    XSetWMNormalHints(display, impl->id, &hints);
  }
  impl->placeBars();
  // The starting client size counts as delivered, so no Size event reports it.
  impl->deliveredWidth = impl->clientWidth();
  impl->deliveredHeight = impl->clientHeight();
  if (options.visible) XMapWindow(display, impl->id);
  // On return the server has the window and the selections: later changes all reach it.
  XSync(display, False);
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

KelvoWindow Window::id() const { return impl_->id; }
KelvoWindow Window::parent() const { return impl_->parent; }
bool Window::exists() const { return impl_->exists; }
bool Window::isOwnerThread() const { return impl_->connection->isOwnerThread(); }
void Window::setHandler(Handler handler) { impl_->handler = std::move(handler); }

// The local geometry is set at once, and a changed client size is reported without waiting for the
// server. The serial of the move request makes ConfigureNotify events sent before it be ignored,
// since they carry the old place.
void Window::move(int x, int y, int width, int height) {
  if (!impl_->exists) return;
  impl_->x = x;
  impl_->y = y;
  impl_->width = std::max(1, width);
  impl_->height = std::max(1, height);
  impl_->moveSerial = NextRequest(impl_->display);
  XMoveResizeWindow(impl_->display, impl_->id, x, y, static_cast<unsigned>(impl_->width),
                    static_cast<unsigned>(impl_->height));
  XFlush(impl_->display);
  impl_->placeBars();
  impl_->emitSize();
}

void Window::setVisible(bool visible) {
  if (!impl_->exists) return;
  if (visible)
    XMapWindow(impl_->display, impl_->id);
  else
    XUnmapWindow(impl_->display, impl_->id);
  XFlush(impl_->display);
}

int Window::clientWidth() const { return impl_->clientWidth(); }
int Window::clientHeight() const { return impl_->clientHeight(); }
KelvoRect Window::frameRect() const {
  return {impl_->x, impl_->y, impl_->x + impl_->width, impl_->y + impl_->height};
}

// XSetInputFocus fails for a window that is not viewable; the trap absorbs that error.
void Window::setFocus() {
  if (!impl_->exists) return;
  ErrorTrap trap(impl_->display);
  XSetInputFocus(impl_->display, impl_->id, RevertToParent, CurrentTime);
  XFlush(impl_->display);
}

bool Window::hasFocus() const { return impl_->focused; }

KelvoPoint Window::pointerPosition() const {
  ::Window root = 0;
  ::Window child = 0;
  int rootX = 0;
  int rootY = 0;
  // Stays (-1, -1) when the window is gone; otherwise it is relative to the window's origin.
  KelvoPoint p{-1, -1};
  unsigned mask = 0;
  if (impl_->exists)
    XQueryPointer(impl_->display, impl_->id, &root, &child, &rootX, &rootY, &p.x, &p.y, &mask);
  return p;
}

KelvoPoint Window::screenPointerPosition() const {
  ::Window root = 0;
  ::Window child = 0;
  KelvoPoint p{-1, -1};
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  XQueryPointer(impl_->display, impl_->connection->root(), &root, &child, &p.x, &p.y, &wx, &wy,
                &mask);
  return p;
}

KelvoPoint Window::clientToScreen(KelvoPoint point) const {
  // The point comes back unchanged when the window is gone.
  KelvoPoint out{point.x, point.y};
  ::Window child = 0;
  if (impl_->exists)
    XTranslateCoordinates(impl_->display, impl_->id, impl_->connection->root(), point.x, point.y,
                          &out.x, &out.y, &child);
  return out;
}

bool Window::setCapture() {
  if (!impl_->exists) return false;
  // captured records whether the server granted the grab. While the grab holds, motion outside the
  // client area still asks for a cursor.
  int result = XGrabPointer(
      impl_->display, impl_->id, False,
      ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
      GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  impl_->captured = result == GrabSuccess;
  return impl_->captured;
}

void Window::releaseCapture() {
  if (!impl_->captured) return;
  impl_->captured = false;
  XUngrabPointer(impl_->display, CurrentTime);
  XFlush(impl_->display);
}

bool Window::hasCapture() const { return impl_->captured; }

bool Window::grabKeyboard() {
  if (!impl_->exists) return false;
  return XGrabKeyboard(impl_->display, impl_->id, False, GrabModeAsync, GrabModeAsync,
                       CurrentTime) == GrabSuccess;
}

void Window::ungrabKeyboard() {
  XUngrabKeyboard(impl_->display, CurrentTime);
  XFlush(impl_->display);
}

void Window::setTitle(const std::u16string& title) {
  if (!impl_->exists) return;
  std::string text = toUtf8(title);
  Display* display = impl_->display;
  // Sets the UTF-8 _NET_WM_NAME, then the classic name and icon name through Xutf8SetWMProperties.
  XChangeProperty(display, impl_->id, impl_->connection->atom("_NET_WM_NAME"),
                  impl_->connection->atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  Xutf8SetWMProperties(display, impl_->id, text.c_str(), text.c_str(), nullptr, 0, nullptr, nullptr,
                       nullptr);
  XFlush(display);
}

bool Window::isKeyDown(uint32_t keySymbol) const {
  char keys[32];
  // XQueryKeymap gives one bit per keycode in 32 bytes: code 38 is bit 6 of byte 4.
  XQueryKeymap(impl_->display, keys);
  int min = 0;
  int max = 0;
  XDisplayKeycodes(impl_->display, &min, &max);
  // Every key that carries the symbol counts (a layout may put it on several keys).
  for (int code = min; code <= max; ++code) {
    if (!(keys[code / 8] & (1 << (code % 8)))) continue;
    // Only the first symbol of group 0 is compared, so a symbol that needs Shift is not found.
    if (XkbKeycodeToKeysym(impl_->display, static_cast<KeyCode>(code), 0, 0) == keySymbol)
      return true;
  }
  return false;
}

void Window::setTimer(int id, int periodMs) {
  // A timer with the same id is replaced, and the period is at least 1 ms. GLib deletes the Tick
  // record when the source goes, and the alive flag stops a tick that outlives the window.
  killTimer(id);
  struct Tick {
    Impl* impl;
    std::shared_ptr<bool> alive;
    int id;
  };
  auto* tick = new Tick{impl_.get(), impl_->alive, id};
  GSource* source = g_timeout_source_new(static_cast<guint>(std::max(1, periodMs)));
  // Timers keep ticking inside a nested main loop that a handler runs.
  g_source_set_can_recurse(source, TRUE);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Tick*>(data);
        if (!*t->alive) return G_SOURCE_REMOVE;
        Event event;
        event.type = EventType::Timer;
        event.timerId = t->id;
        t->impl->emit(event);
        return G_SOURCE_CONTINUE;
      },
      tick, [](gpointer data) { delete static_cast<Tick*>(data); });
  g_source_attach(source, impl_->connection->context());
  impl_->timers[id] = source;
}

void Window::killTimer(int id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  // Destroying the source detaches it from the context; the unref drops the reference kept in
  // timers.
  g_source_destroy(it->second);
  g_source_unref(it->second);
  impl_->timers.erase(it);
}

bool Window::hasTimer(int id) const { return impl_->timers.count(id) > 0; }

void Window::setCursor(PointerShape shape) {
  // The same shape is not sent twice.
  if (!impl_->exists || (impl_->cursorSet && impl_->cursor == shape)) return;
  impl_->cursor = shape;
  impl_->cursorSet = true;
  XDefineCursor(impl_->display, impl_->id, cursorFor(*impl_->connection, shape));
  XFlush(impl_->display);
}

void Window::refreshCursor() {
  if (!impl_->exists) return;
  // Asks the handler again for a cursor at the current pointer, which may lie outside the client
  // area.
  KelvoPoint p = pointerPosition();
  Event event;
  event.type = EventType::SetCursor;
  event.x = p.x;
  event.y = p.y;
  impl_->emit(event);
}

void Window::present(const Surface& surface, const KelvoRect* part) {
  // The surface's part is copied to the same coordinates in the window. It is clipped to the
  // surface and to the client area, so scroll bars are never painted over: an 800-wide surface on
  // an 800-wide window with the vertical bar shown is cut at 784.
  KelvoRect r = part ? *part : KelvoRect{0, 0, surface.width(), surface.height()};
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min({r.right, surface.width(), clientWidth()});
  r.bottom = std::min({r.bottom, surface.height(), clientHeight()});
  impl_->putImage(surface, r.left, r.top, r.right - r.left, r.bottom - r.top, r.left, r.top);
}

void Window::setScrollRange(ScrollBarKind bar, int min, int max) {
  ScrollBar& b = impl_->bars[static_cast<int>(bar)];
  // Page and position are kept; set clamps the position to the new range.
  setScrollInfo(bar, min, max, b.page(), b.pos());
}

void Window::setScrollInfo(ScrollBarKind bar, int min, int max, int page, int pos) {
  // Ignored unless the window was created with scroll bars. A change in a bar's visibility updates
  // the client size.
  if (!impl_->options.scrollBars) return;
  bool wasH = impl_->bars[0].visible();
  bool wasV = impl_->bars[1].visible();
  impl_->bars[static_cast<int>(bar)].set(min, max, page, pos);
  impl_->barsChanged(wasH, wasV);
}

void Window::setScrollPos(ScrollBarKind bar, int pos) {
  if (!impl_->options.scrollBars) return;
  // Only the position changes, so visibility and the client area stay the same; the bars are only
  // redrawn.
  impl_->bars[static_cast<int>(bar)].setPos(pos);
  impl_->drawBars();
}

ScrollInfo Window::scrollInfo(ScrollBarKind bar) const {
  const ScrollBar& b = impl_->bars[static_cast<int>(bar)];
  return {b.min(), b.max(), b.page(), b.pos(), b.visible()};
}

bool Window::acceptDrops(bool accept) {
  if (!impl_->exists) return false;
  DropTarget& target = impl_->connection->dropTarget();
  if (!accept) {
    // Turning drops off also works when the window was never registered.
    if (impl_->drops) target.remove(impl_.get());
    impl_->drops = false;
    return true;
  }
  // drops records whether the drop target accepted the registration.
  impl_->drops = target.add(impl_.get());
  return impl_->drops;
}

void Window::deliverDroppedFiles(std::vector<std::string> paths) {
  // The paths are delivered as if they had been dropped on the window.
  impl_->receiveDrop(std::move(paths));
}

bool Window::setFullScreen(bool on) {
  Impl& w = *impl_;
  // Returns false when the window is gone or already in the requested state. The drop registration
  // is removed here and made again at the end, since the window's place in the tree changes in
  // between.
  if (!w.exists || on == w.fullScreen) return false;
  Display* display = w.display;
  ErrorTrap trap(display);
  bool drops = w.drops;
  if (drops) w.connection->dropTarget().remove(&w);
  bool hadFocus = w.focused;
  XSetWindowAttributes attributes{};
  if (on) {
    // To enter full screen, the geometry is saved and the window unmapped and made
    // override-redirect, so no window manager frames it. It is then moved onto the root at (0, 0),
    // the parent is hidden, and the window is sized to the screen and raised.
    w.savedRect = {w.x, w.y, w.x + w.width, w.y + w.height};
    w.fullScreen = true;
    int screenWidth = DisplayWidth(display, w.connection->screen());
    int screenHeight = DisplayHeight(display, w.connection->screen());
    XUnmapWindow(display, w.id);
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, w.id, CWOverrideRedirect, &attributes);
    XReparentWindow(display, w.id, w.connection->root(), 0, 0);
    XUnmapWindow(display, w.parent);
    XMoveResizeWindow(display, w.id, 0, 0, static_cast<unsigned>(screenWidth),
                      static_cast<unsigned>(screenHeight));
    XMapRaised(display, w.id);
    w.x = 0;
    w.y = 0;
    w.width = screenWidth;
    w.height = screenHeight;
  } else {
    w.fullScreen = false;
    // To leave full screen, the saved rect is used, or the parent's current size when the window
    // follows it. The parent is mapped before the window returns into it.
    KelvoRect r = w.savedRect;
    if (w.options.followParent) {
      XWindowAttributes parentAttributes;
      if (XGetWindowAttributes(display, w.parent, &parentAttributes))
        r = {0, 0, parentAttributes.width, parentAttributes.height};
    }
    XUnmapWindow(display, w.id);
    attributes.override_redirect = False;
    XChangeWindowAttributes(display, w.id, CWOverrideRedirect, &attributes);
    XMapWindow(display, w.parent);
    XReparentWindow(display, w.id, w.parent, r.left, r.top);
    XMoveResizeWindow(display, w.id, r.left, r.top, static_cast<unsigned>(r.right - r.left),
                      static_cast<unsigned>(r.bottom - r.top));
    XMapWindow(display, w.id);
    w.x = r.left;
    w.y = r.top;
    w.width = r.right - r.left;
    w.height = r.bottom - r.top;
  }
  // The window keeps the keyboard (Escape leaves full screen) once it is viewable again.
  XSync(display, False);
  // XSync first makes the window viewable, which XSetInputFocus needs. Focus is always taken on
  // entering full screen, and on leaving only if the window held it before.
  if (on || hadFocus) XSetInputFocus(display, w.id, RevertToParent, CurrentTime);
  XFlush(display);
  if (drops) w.drops = w.connection->dropTarget().add(&w);
  // The bars are placed for the new size and the change is reported.
  w.placeBars();
  w.emitSize();
  return true;
}

bool Window::isFullScreen() const { return impl_->fullScreen; }

}  // namespace kelvo::ui
