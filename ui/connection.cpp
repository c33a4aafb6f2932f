// SPDX-License-Identifier: MIT
// The kit's X connection of one thread: a source in that thread's GLib main context.
#include "ui/connection.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <X11/XKBlib.h>

#include "kelvo/base.h"
#include "ui/clipboard.h"
#include "ui/drop_target.h"

namespace kelvo::ui {

namespace {

// Held weakly, so the connection closes when the thread's last holder drops it, and the next
// forThisThread call opens a fresh one.
thread_local std::weak_ptr<Connection> threadConnection;

// Errors of the kit's connections are noted, never fatal; others go to the handler that was
// installed before ours (a toolkit's own).
std::mutex errorMutex;  // guards lastErrorSerial and previousHandler
// There is one entry per open kit display, holding the serial of the latest error seen on it,
// which ErrorTrap compares against. An entry's presence is what marks a display as the kit's.
std::map<Display*, unsigned long> lastErrorSerial;
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

// Xlib calls this for every display in the process, from whichever thread got the error, hence the
// mutex. The previous handler is copied under the lock and called only after the lock is released.
int onXError(Display* display, XErrorEvent* error) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(errorMutex);
    auto it = lastErrorSerial.find(display);
    if (it != lastErrorSerial.end()) {
      it->second = error->serial;
      return 0;
    }
    previous = previousHandler;
  }
  return previous ? previous(display, error) : 0;
}

// GLib allocates this struct with the size given to g_source_new. base must come first so that a
// GSource* can be cast to XSource*.
struct XSource {
  GSource base;
  Connection* connection;
};

// Events that Xlib has already read into its queue leave nothing on the socket for poll to see, so
// prepare reports them directly. A timeout of -1 adds no deadline of its own.
gboolean sourcePrepare(GSource* source, gint* timeout) {
  *timeout = -1;
  return XPending(reinterpret_cast<XSource*>(source)->connection->display()) > 0;
}

// After polling, XPending also reads any data that made the socket readable.
gboolean sourceCheck(GSource* source) {
  return XPending(reinterpret_cast<XSource*>(source)->connection->display()) > 0;
}

// Drains everything queued in one dispatch and keeps the source attached.
gboolean sourceDispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<XSource*>(source)->connection->dispatchPending();
  return G_SOURCE_CONTINUE;
}

GSourceFuncs sourceFuncs = {sourcePrepare, sourceCheck, sourceDispatch, nullptr, nullptr, nullptr};

}  // namespace

std::shared_ptr<Connection> Connection::forThisThread() {
  // The existing connection is reused while any holder keeps it alive.
  if (auto existing = threadConnection.lock()) return existing;
  std::shared_ptr<Connection> connection(new Connection());
  // The connection is stored only after open succeeds, so a failed open is retried on the next
  // call.
  if (!connection->open()) return nullptr;
  threadConnection = connection;
  return connection;
}

bool Connection::open() {
  XInitThreads();
  // A loaded server may refuse a connection for a moment; a missing display fails every time.
  for (int attempt = 0; attempt < 5 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ && getenv("DISPLAY"))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    else
      break;
  }
  if (!display_) {
    bWriteInfo(4, u"[ui] cannot open the X display");
    return false;
  }
  {
    std::lock_guard lock(errorMutex);
    // Registers this display so that onXError notes its errors instead of passing them on.
    lastErrorSerial[display_] = 0;
    // The handler is process-wide and installed once, so previousHandler is whatever was installed
    // before the first kit connection opened.
    if (!handlerInstalled) {
      previousHandler = XSetErrorHandler(onXError);
      handlerInstalled = true;
    }
  }
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  thread_ = std::this_thread::get_id();
  Bool supported = False;
  // With detectable auto-repeat, the server sends no release between repeated presses, so
  // noteKeyPress can recognise a repeat as a press of a key already held.
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  // The context is reffed here and unreffed in the destructor; the source attaches to the context
  // of the thread that opens the connection.
  context_ = g_main_context_ref_thread_default();
  source_ = g_source_new(&sourceFuncs, sizeof(XSource));
  reinterpret_cast<XSource*>(source_)->connection = this;
  g_source_set_name(source_, "kelvo-x11");
  // Allowing recursion lets runModalLoop, when called from inside an event handler, dispatch this
  // source again while its own dispatch is still running.
  g_source_set_can_recurse(source_, TRUE);
  // Wakes the context's poll when the X socket becomes readable.
  g_source_add_unix_fd(source_, ConnectionNumber(display_), G_IO_IN);
  g_source_attach(source_, context_);
  return true;
}

Connection::~Connection() {
  // The clipboard and drop target use the display and the sink map in their destructors, so they
  // are destroyed first.
  dropTarget_.reset();
  clipboard_.reset();
  // The source is detached before the display closes, so no prepare or check runs on a closed
  // display.
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  if (xim_) XCloseIM(xim_);
  for (auto& [shape, cursor] : cursors_) XFreeCursor(display_, cursor);
  if (display_) {
    // Foreign followed windows still carry the StructureNotifyMask selected for them, so it is
    // cleared here; kit windows are left alone.
    for (auto& [window, list] : followers_)
      if (!sinks_.count(window)) XSelectInput(display_, window, NoEventMask);
    XCloseDisplay(display_);
    std::lock_guard lock(errorMutex);
    lastErrorSerial.erase(display_);
  }
  if (context_) g_main_context_unref(context_);
}

// XInternAtom creates the atom if it does not exist. The cache limits the cost to one round trip
// per name per connection.
Atom Connection::atom(const char* name) {
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  Atom value = XInternAtom(display_, name, False);
  atoms_.emplace(name, value);
  return value;
}

// A later call for the same window replaces the earlier sink.
void Connection::addSink(::Window window, EventSink* sink) { sinks_[window] = sink; }

void Connection::removeSink(::Window window) { sinks_.erase(window); }

EventSink* Connection::sinkOf(::Window window) const {
  auto it = sinks_.find(window);
  return it == sinks_.end() ? nullptr : it->second;
}

void Connection::followWindow(::Window window, EventSink* follower) {
  auto& list = followers_[window];
  // The kit's own windows select structure events already, with their input; a second
  // selection would replace that mask.
  if (list.empty() && !sinks_.count(window)) {
    ErrorTrap trap(display_);
    XSelectInput(display_, window, StructureNotifyMask);
  }
  list.push_back(follower);
}

void Connection::unfollowWindow(::Window window, EventSink* follower) {
  auto it = followers_.find(window);
  if (it == followers_.end()) return;
  // std::erase removes every entry for this follower, so one call undoes any number of
  // followWindow calls it made.
  std::erase(it->second, follower);
  if (it->second.empty()) {
    followers_.erase(it);
    // Kit windows keep their own event mask; only foreign windows get their selection cleared.
    if (sinks_.count(window)) return;
    ErrorTrap trap(display_);
    XSelectInput(display_, window, NoEventMask);
  }
}

void Connection::pushModal(std::set<::Window> windows) { modal_.push_back(std::move(windows)); }

void Connection::popModal() {
  if (!modal_.empty()) modal_.pop_back();
}

void Connection::addModalWindow(::Window window) {
  if (!modal_.empty()) modal_.back().insert(window);
}

// Only the innermost set counts. With {dialog} pushed and then {menu}, input to the dialog is
// dropped until popModal.
bool Connection::inputAllowed(::Window window) const {
  return modal_.empty() || modal_.back().count(window) > 0;
}

void Connection::runModalLoop(const std::function<bool()>& done) {
  // A handler run by the loop may release the last outside holder, so the local reference keeps
  // the connection alive until the loop ends. done() is checked before the first iteration, and
  // each iteration may block until a source of the context is ready.
  auto keep = shared_from_this();
  while (!done()) g_main_context_iteration(context_, TRUE);
}

// Returns true when the key was already held, which means the press is an auto-repeat.
bool Connection::noteKeyPress(unsigned keycode) { return !keysDown_.insert(keycode).second; }

void Connection::noteKeyRelease(unsigned keycode) { keysDown_.erase(keycode); }

XIM Connection::inputMethod() {
  // The input method is tried once per connection; a failure is not retried.
  if (!ximTried_) {
    ximTried_ = true;
    const char* locale = setlocale(LC_CTYPE, nullptr);
    if (XSupportsLocale()) {
      // Empty modifiers select the input method named by XMODIFIERS.
      XSetLocaleModifiers("");
      xim_ = XOpenIM(display_, nullptr, nullptr, nullptr);
      if (!xim_) {
        // No input method server: Xlib's built-in one still composes keys into text.
        XSetLocaleModifiers("@im=none");
        xim_ = XOpenIM(display_, nullptr, nullptr, nullptr);
      }
    }
    if (!xim_) {
      // The locale name is widened byte by byte into the logger's UTF-16 string.
      std::u16string name(locale ? locale : "", locale ? locale + strlen(locale) : nullptr);
      bWriteInfo(4, u"[ui] no input method for the locale %s", name.c_str());
    }
  }
  return xim_;
}

DropTarget& Connection::dropTarget() {
  if (!dropTarget_) dropTarget_ = std::make_unique<DropTarget>(*this);
  return *dropTarget_;
}

::Cursor Connection::cachedCursor(int shape) const {
  auto it = cursors_.find(shape);
  // 0 (None) means the shape is not cached yet.
  return it == cursors_.end() ? 0 : it->second;
}

Clipboard& Connection::clipboard() {
  if (!clipboard_) clipboard_ = std::make_unique<Clipboard>(*this);
  return *clipboard_;
}

void Connection::sync() { XSync(display_, False); }

void Connection::dispatchPending() {
  auto keep = shared_from_this();
  // Guards the connection's lifetime in the same way as runModalLoop, since a handler may drop the
  // last holder.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // The input method may consume events, such as compose sequences; those go no further.
    if (XFilterEvent(&event, None)) continue;
    route(event);
  }
}

void Connection::route(XEvent& event) {
  ::Window window = event.xany.window;
  // Structure events of a followed foreign window (a parent) come with event = that window.
  if (event.type == ConfigureNotify || event.type == DestroyNotify || event.type == UnmapNotify ||
      event.type == MapNotify || event.type == ReparentNotify) {
    ::Window about = event.xany.window;  // the window selected on (xconfigure.event)
    // For these event types, xany.window is the window the event was selected on. The lookup
    // therefore matches the followed window.
    auto it = followers_.find(about);
    if (it != followers_.end()) {
      // Each follower is checked against the live list before it is called. One that unfollowed
      // meanwhile is skipped, and the loop stops if the whole entry is gone.
      auto list = it->second;  // a follower may unfollow while handling
      for (EventSink* follower : list) {
        auto again = followers_.find(about);
        if (again == followers_.end()) break;
        if (std::find(again->second.begin(), again->second.end(), follower) != again->second.end())
          follower->handleXEvent(event);
      }
      // A followed window that is also a kit window still goes on to its sink below.
      if (!sinks_.count(about)) return;
    }
  }
  // XDND messages name the top-level window they are about, whichever window they were sent to
  // (the kit's proxy).
  if (event.type == ClientMessage && dropTarget_) {
    Atom type = event.xclient.message_type;
    if (type == atom("XdndEnter") || type == atom("XdndPosition") || type == atom("XdndLeave") ||
        type == atom("XdndDrop")) {
      dropTarget_->handleXEvent(event);
      return;
    }
  }
  switch (event.type) {
    case MappingNotify:
      // Keyboard mapping changes are applied to Xlib's tables and not forwarded.
      XRefreshKeyboardMapping(&event.xmapping);
      return;
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
      // Pointer and key input outside the innermost modal set is dropped. Other events, such as
      // exposure, are still delivered.
      if (!inputAllowed(window)) return;
      break;
    default:
      break;
  }
  if (EventSink* sink = sinkOf(window)) sink->handleXEvent(event);
}

// NextRequest gives the serial that the first request after the trap will carry.
ErrorTrap::ErrorTrap(Display* display) : display_(display), firstSerial_(NextRequest(display)) {}

ErrorTrap::~ErrorTrap() = default;

bool ErrorTrap::failed() {
  // XSync makes the errors of all earlier requests arrive first. For example, a trap set at serial
  // 100 sees a failure of request 100 (100 >= 100), but an error from request 99 does not count.
  XSync(display_, False);
  std::lock_guard lock(errorMutex);
  auto it = lastErrorSerial.find(display_);
  return it != lastErrorSerial.end() && it->second >= firstSerial_;
}

}  // namespace kelvo::ui
