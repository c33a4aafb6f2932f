// SPDX-License-Identifier: MIT
// File drops on kit windows: the target side of XDND, text/uri-list of file:// URIs.
#include "ui/drop_target.h"

#include <algorithm>
#include <cstring>
#include <glib.h>

#include <X11/Xatom.h>

namespace kelvo::ui {

namespace {
// This version is announced in XdndAware on the proxy and on every top level the kit claims.
constexpr long kXdndVersion = 5;
}

DropTarget::DropTarget(Connection& connection) : connection_(connection) {
  Display* display = connection_.display();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  // Sources send XDND messages to the window named by XdndProxy. This off-screen InputOnly window
  // takes them for all kit top levels of the connection.
  proxy_ = XCreateWindow(display, connection_.root(), -10, -10, 1, 1, 0, 0, InputOnly,
                         CopyFromParent, CWOverrideRedirect, &attributes);
  long version = kXdndVersion;
  XChangeProperty(display, proxy_, connection_.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  // XDND requires a proxy to carry XdndProxy naming itself, and sources check this before using
  // it.
  long self = static_cast<long>(proxy_);
  XChangeProperty(display, proxy_, connection_.atom("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&self), 1);
  connection_.addSink(proxy_, this);
}

DropTarget::~DropTarget() {
  Display* display = connection_.display();
  // The properties are removed from every claimed top level, each inside a trap since the window
  // may be gone.
  for (auto& [top, entry] : tops_) {
    ErrorTrap trap(display);
    XDeleteProperty(display, top, connection_.atom("XdndProxy"));
    if (entry.setAware) XDeleteProperty(display, top, connection_.atom("XdndAware"));
  }
  connection_.removeSink(proxy_);
  XDestroyWindow(display, proxy_);
}

::Window DropTarget::topLevelOf(::Window window) {
  Display* display = connection_.display();
  Atom wmState = connection_.atom("WM_STATE");
  ErrorTrap trap(display);
  ::Window current = window;
  ::Window lastBelowRoot = window;
  // Walks up from window to the first ancestor carrying WM_STATE and returns it. Without one, the
  // root's child reached last is returned; if XQueryTree fails, the last window passed so far is
  // returned.
  while (current && current != connection_.root()) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A length of 0 reads only the type, which is enough to tell whether WM_STATE exists.
    if (XGetWindowProperty(display, current, wmState, 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success) {
      if (data) XFree(data);
      if (type != None) return current;  // the client window a window manager manages
    }
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int childCount = 0;
    if (!XQueryTree(display, current, &root, &parent, &children, &childCount)) break;
    if (children) XFree(children);
    // This is updated before moving up, so when the parent is the root it holds the root's child.
    lastBelowRoot = current;
    current = parent;
  }
  return lastBelowRoot;
}

bool DropTarget::add(DropReceiver* receiver) {
  Display* display = connection_.display();
  ::Window top = topLevelOf(receiver->dropWindow());
  auto it = tops_.find(top);
  if (it == tops_.end()) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap(display);
    bool aware =
        XGetWindowProperty(display, top, connection_.atom("XdndAware"), 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        type != None;
    if (data) XFree(data);
    // Another XDND target already on this top level keeps it. The receiver is not added, and false
    // tells the caller so.
    if (aware) return false;  // the application takes drops on this window itself
    long version = kXdndVersion;
    XChangeProperty(display, top, connection_.atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&version), 1);
    long proxy = static_cast<long>(proxy_);
    XChangeProperty(display, top, connection_.atom("XdndProxy"), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&proxy), 1);
    // The top level may vanish between calls; in that case nothing is recorded and the receiver is
    // refused.
    if (trap.failed()) return false;
    it = tops_.emplace(top, Top{true, {}}).first;
  }
  // A receiver is listed once per top level, however often it is added.
  if (std::find(it->second.receivers.begin(), it->second.receivers.end(), receiver) ==
      it->second.receivers.end())
    it->second.receivers.push_back(receiver);
  return true;
}

void DropTarget::remove(DropReceiver* receiver) {
  // A drop still in progress will no longer reach a removed receiver.
  if (over_ == receiver) over_ = nullptr;
  for (auto it = tops_.begin(); it != tops_.end();) {
    std::erase(it->second.receivers, receiver);
    // Once the last receiver of a top level is gone, its XDND properties are deleted and its entry
    // dropped.
    if (it->second.receivers.empty()) {
      Display* display = connection_.display();
      ErrorTrap trap(display);
      XDeleteProperty(display, it->first, connection_.atom("XdndProxy"));
      if (it->second.setAware) XDeleteProperty(display, it->first, connection_.atom("XdndAware"));
      it = tops_.erase(it);
    } else {
      ++it;
    }
  }
}

DropReceiver* DropTarget::receiverAt(::Window top, int rootX, int rootY) {
  auto it = tops_.find(top);
  if (it == tops_.end()) return nullptr;
  Display* display = connection_.display();
  DropReceiver* found = nullptr;
  // The last receiver in the list whose viewable window holds the point wins, so later-added
  // receivers take precedence where windows overlap. Bounds are half-open: a 200 x 100 window
  // takes x 199 but not x 200.
  for (DropReceiver* receiver : it->second.receivers) {
    ErrorTrap trap(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, receiver->dropWindow(), &attributes)) continue;
    if (attributes.map_state != IsViewable) continue;
    int x = 0;
    int y = 0;
    ::Window child = 0;
    if (!XTranslateCoordinates(display, connection_.root(), receiver->dropWindow(), rootX, rootY,
                               &x, &y, &child))
      continue;
    if (x >= 0 && y >= 0 && x < attributes.width && y < attributes.height) found = receiver;
  }
  return found;
}

void DropTarget::sendToSource(Atom type, long l1, long l2, long l3, long l4) {
  // Nothing is sent unless a drag is in progress. l[0] always names the drag's top level as the
  // XDND target.
  if (!source_) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.display = connection_.display();
  event.xclient.window = source_;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(dragTop_);
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  ErrorTrap trap(connection_.display());
  XSendEvent(connection_.display(), source_, False, NoEventMask, &event);
  XFlush(connection_.display());
}

void DropTarget::resetDrag() {
  source_ = 0;
  dragTop_ = 0;
  offersUriList_ = false;
  over_ = nullptr;
}

void DropTarget::handleXEvent(XEvent& event) {
  if (event.type == SelectionNotify) {
    onSelection(event.xselection);
    return;
  }
  if (event.type != ClientMessage) return;
  const XClientMessageEvent& message = event.xclient;
  Atom type = message.message_type;
  if (type == connection_.atom("XdndEnter")) {
    resetDrag();
    // l[0] of XdndEnter is the source window. message.window is the top level the source aimed at,
    // whose XdndProxy points here.
    source_ = static_cast<::Window>(message.data.l[0]);
    dragTop_ = message.window;
    Atom uriList = connection_.atom("text/uri-list");
    // Bit 0 of l[1] means the source offers more than three types, listed in XdndTypeList on its
    // window; up to 256 are read here. Otherwise the types sit in l[2] to l[4].
    if (message.data.l[1] & 1) {
      Atom actual = None;
      int format = 0;
      unsigned long count = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      ErrorTrap trap(connection_.display());
      if (XGetWindowProperty(connection_.display(), source_, connection_.atom("XdndTypeList"), 0,
                             256, False, XA_ATOM, &actual, &format, &count, &after,
                             &data) == Success &&
          data) {
        const long* types = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
          if (static_cast<Atom>(types[i]) == uriList) offersUriList_ = true;
        XFree(data);
      }
    } else {
      for (int i = 2; i < 5; ++i)
        if (static_cast<Atom>(message.data.l[i]) == uriList) offersUriList_ = true;
    }
  } else if (type == connection_.atom("XdndPosition")) {
    onPosition(message);
  } else if (type == connection_.atom("XdndLeave")) {
    resetDrag();
  } else if (type == connection_.atom("XdndDrop")) {
    onDrop(message);
  }
}

void DropTarget::onPosition(const XClientMessageEvent& message) {
  // Messages from a source other than the one that sent XdndEnter are ignored.
  if (static_cast<::Window>(message.data.l[0]) != source_) return;
  // l[2] packs root x in the high 16 bits and root y in the low 16 bits. For example, 0x00640032
  // gives x 100 and y 50.
  int rootX = static_cast<int>((message.data.l[2] >> 16) & 0xffff);
  int rootY = static_cast<int>(message.data.l[2] & 0xffff);
  // Without text/uri-list on offer, no receiver is chosen, so the status declines the drop.
  over_ = offersUriList_ ? receiverAt(dragTop_, rootX, rootY) : nullptr;
  // Bit 1: send a position for every move (the answer depends on the window under the pointer).
  sendToSource(connection_.atom("XdndStatus"), (over_ ? 1 : 0) | 2, 0, 0,
               over_ ? static_cast<long>(connection_.atom("XdndActionCopy")) : 0);
}

void DropTarget::onDrop(const XClientMessageEvent& message) {
  if (static_cast<::Window>(message.data.l[0]) != source_) return;
  // For a drop outside any receiver, the drag is finished at once as not accepted and the drag
  // state is cleared.
  if (!over_) {
    sendToSource(connection_.atom("XdndFinished"), 0, 0, 0, 0);
    resetDrag();
    return;
  }
  // The data comes back later as a SelectionNotify on proxy_, handled in onSelection; the drag
  // state stays until then. l[2] is the drop's timestamp, which is used for the conversion.
  XConvertSelection(connection_.display(), connection_.atom("XdndSelection"),
                    connection_.atom("text/uri-list"), connection_.atom("KELVO_DROP"), proxy_,
                    static_cast<Time>(message.data.l[2]));
  XFlush(connection_.display());
}

void DropTarget::onSelection(const XSelectionEvent& selection) {
  // Only a reply to the XdndSelection conversion during a drag counts.
  if (selection.selection != connection_.atom("XdndSelection") || !source_) return;
  std::string list;
  // A property of None means the source refused. The list then stays empty and the drop is
  // reported as not accepted. Up to 1 << 24 32-bit units of 8-bit data are read, and the property
  // is deleted.
  if (selection.property != None) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection_.display(), proxy_, selection.property, 0, 1 << 24, True,
                           AnyPropertyType, &actual, &format, &count, &after, &data) == Success &&
        data) {
      if (format == 8) list.assign(reinterpret_cast<const char*>(data), count);
      XFree(data);
    }
  }
  // over_ is saved because resetDrag clears it. The source is told the outcome and the state is
  // reset before the receiver runs, so the receiver may start something new.
  DropReceiver* receiver = over_;
  std::vector<std::string> paths = pathsFromUriList(list);
  sendToSource(
      connection_.atom("XdndFinished"), receiver && !paths.empty() ? 1 : 0,
      receiver && !paths.empty() ? static_cast<long>(connection_.atom("XdndActionCopy")) : 0, 0, 0);
  resetDrag();
  if (receiver && !paths.empty()) receiver->receiveDrop(std::move(paths));
}

std::vector<std::string> pathsFromUriList(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, nullptr);
    if (path) {
      bool local = !host || !*host || std::strcmp(host, "localhost") == 0 ||
                   std::strcmp(host, g_get_host_name()) == 0;
      if (local) paths.emplace_back(path);
    }
    // g_free accepts null, so both strings are freed whatever the outcome.
    g_free(path);
    g_free(host);
  }
  return paths;
}

}  // namespace kelvo::ui
