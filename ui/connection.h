// SPDX-License-Identifier: MIT
// The kit's X connection of one thread: a source in that thread's GLib main context.
#pragma once

#include <functional>
#include <glib.h>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kelvo::ui {

class Clipboard;
class DropTarget;

// Anything that takes the X events of one or more windows of the connection.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void handleXEvent(XEvent& event) = 0;
};

// The X connection of the calling thread. Opened by the first kit window of a thread and closed
// with the last holder; its events are dispatched by the thread's GLib thread-default main
// context, so they run whenever that context runs (GTK, Qt, g_main_loop_run, bProcessMessages).
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // The calling thread's connection, opened on first use; null when no display can be opened.
  static std::shared_ptr<Connection> forThisThread();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  int screen() const { return screen_; }
  ::Window root() const { return root_; }
  GMainContext* context() const { return context_; }
  bool isOwnerThread() const { return std::this_thread::get_id() == thread_; }
  Atom atom(const char* name);

  // Routes the events of window to sink; one sink per window.
  void addSink(::Window window, EventSink* sink);
  void removeSink(::Window window);
  EventSink* sinkOf(::Window window) const;

  // A foreign window whose structure events (size, destruction) a sink follows. Counted per
  // follower; the connection selects StructureNotifyMask on it while anyone follows it.
  void followWindow(::Window window, EventSink* follower);
  void unfollowWindow(::Window window, EventSink* follower);

  // Modal state: while a modal set is active, pointer and key input for the connection's other
  // windows is dropped (a modal menu or dialog owns the input). Nested sets stack.
  void pushModal(std::set<::Window> windows);
  void popModal();
  // Adds a window to the innermost modal set (a submenu opened meanwhile).
  void addModalWindow(::Window window);
  bool inputAllowed(::Window window) const;

  // Runs the thread's main context until done() holds; the dialog's nested message loop.
  void runModalLoop(const std::function<bool()>& done);

  // Key state of this connection: a press of a key already down is an auto-repeat.
  bool noteKeyPress(unsigned keycode);
  void noteKeyRelease(unsigned keycode);
  // The keyboard left the kit's windows: releases made elsewhere are not seen, so no key
  // counts as held any more.
  void forgetKeys() { keysDown_.clear(); }

  // Input method (opened on first use); null when the locale or server offers none.
  XIM inputMethod();
  // The drop target of this connection (created on first use).
  DropTarget& dropTarget();
  // The clipboard of this connection (created on first use).
  Clipboard& clipboard();

  // Cursors made for this connection, by shape number; freed with the connection.
  ::Cursor cachedCursor(int shape) const;
  void cacheCursor(int shape, ::Cursor cursor) { cursors_[shape] = cursor; }

  // Makes sure every request so far reached the server and its events are read.
  void sync();
  // Dispatches every event already received (used after a sync in the kit's own waits).
  void dispatchPending();

 private:
  Connection() = default;
  bool open();
  void route(XEvent& event);

  Display* display_ = nullptr;
  int screen_ = 0;
  ::Window root_ = 0;
  GMainContext* context_ = nullptr;
  GSource* source_ = nullptr;
  std::thread::id thread_;
  std::map<std::string, Atom> atoms_;
  std::map<::Window, EventSink*> sinks_;
  std::map<::Window, std::vector<EventSink*>> followers_;
  std::vector<std::set<::Window>> modal_;
  std::set<unsigned> keysDown_;
  XIM xim_ = nullptr;
  bool ximTried_ = false;
  std::unique_ptr<DropTarget> dropTarget_;
  std::unique_ptr<Clipboard> clipboard_;
  std::map<int, ::Cursor> cursors_;
};

// Ignores X errors that come from this connection for the length of a scope and reports whether
// one came (requests on foreign windows may fail when they go away at any time).
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  // Syncs and returns true when a request since the trap was set failed.
  bool failed();

 private:
  Display* display_;
  unsigned long firstSerial_;
};

}  // namespace kelvo::ui
