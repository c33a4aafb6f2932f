// SPDX-License-Identifier: MIT
// The CLIPBOARD selection of a thread's connection: text the edit box copies and pastes.
#include "ui/clipboard.h"

#include <X11/Xatom.h>

namespace kelvo::ui {

// The selection needs a window of its own to own CLIPBOARD and to receive requests. It is an
// off-screen 1x1 InputOnly window, registered so the connection routes its selection events to
// handleXEvent.
Clipboard::Clipboard(Connection& connection) : connection_(connection) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  window_ = XCreateWindow(connection_.display(), connection_.root(), -10, -10, 1, 1, 0, 0,
                          InputOnly, CopyFromParent, CWOverrideRedirect, &attributes);
  connection_.addSink(window_, this);
}

Clipboard::~Clipboard() {
  connection_.removeSink(window_);
  XDestroyWindow(connection_.display(), window_);
}

void Clipboard::setText(std::string text) {
  text_ = std::move(text);
  Display* display = connection_.display();
  // Ownership is read back from the server rather than assumed. owner_ decides whether
  // SelectionRequest events get answered with text_.
  XSetSelectionOwner(display, connection_.atom("CLIPBOARD"), window_, CurrentTime);
  owner_ = XGetSelectionOwner(display, connection_.atom("CLIPBOARD")) == window_;
}

std::string Clipboard::text(int timeoutMs) {
  Display* display = connection_.display();
  Atom clipboard = connection_.atom("CLIPBOARD");
  ::Window owner = XGetSelectionOwner(display, clipboard);
  // When this window owns the clipboard, the text is returned without a round trip, which would
  // otherwise have to wait on itself.
  if (owner == window_) return text_;
  if (owner == None) return {};
  // This is the state the SelectionNotify handler fills. waiting_ makes the handler ignore replies
  // that arrive while no request is outstanding.
  received_.clear();
  answered_ = false;
  waiting_ = true;
  XConvertSelection(display, clipboard, connection_.atom("UTF8_STRING"),
                    connection_.atom("KELVO_CLIPBOARD"), window_, CurrentTime);
  XFlush(display);
  // Another application answers through the server; its reply is dispatched by the context.
  bool timedOut = false;
  // The timer only sets timedOut. The nested loop stops on whichever comes first, the reply or the
  // timer, and the timer is destroyed either way, so it cannot write to the local after return.
  GSource* timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &timedOut, nullptr);
  g_source_attach(timer, connection_.context());
  connection_.runModalLoop([&] { return answered_ || timedOut; });
  g_source_destroy(timer);
  g_source_unref(timer);
  waiting_ = false;
  return received_;
}

void Clipboard::handleXEvent(XEvent& event) {
  Display* display = connection_.display();
  switch (event.type) {
    // Another application took the clipboard, so this window stops answering requests and drops
    // the offered text.
    case SelectionClear:
      owner_ = false;
      text_.clear();
      break;
    case SelectionNotify: {
      if (!waiting_) break;
      const XSelectionEvent& s = event.xselection;
      // A property of None means the owner refused the conversion. Only 8-bit data is taken, up to
      // 1 << 22 32-bit units, and the property is deleted as it is read. Any answer, even a
      // refusal, ends the wait.
      if (s.property != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window_, s.property, 0, 1 << 22, True, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success &&
            data) {
          if (format == 8) received_.assign(reinterpret_cast<const char*>(data), count);
          XFree(data);
        }
      }
      answered_ = true;
      break;
    }
    case SelectionRequest: {
      const XSelectionRequestEvent& r = event.xselectionrequest;
      XEvent reply{};
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = r.requestor;
      reply.xselection.selection = r.selection;
      reply.xselection.target = r.target;
      reply.xselection.time = r.time;
      // The property stays None, which is a refusal, unless one of the branches below writes data.
      reply.xselection.property = None;
      // A requestor that names no property gets the data in a property named after the target.
      Atom property = r.property != None ? r.property : r.target;
      Atom utf8 = connection_.atom("UTF8_STRING");
      // The requestor is another client's window and may already be gone; errors on it are only
      // noted.
      ErrorTrap trap(display);
      if (owner_ && r.target == connection_.atom("TARGETS")) {
        Atom targets[] = {connection_.atom("TARGETS"), utf8, XA_STRING, connection_.atom("TEXT")};
        XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(targets), 4);
        reply.xselection.property = property;
      } else if (owner_ && (r.target == utf8 || r.target == XA_STRING ||
                            r.target == connection_.atom("TEXT"))) {
        // The type is STRING when STRING was asked for and UTF8_STRING for the other two targets.
        XChangeProperty(display, r.requestor, property, r.target == XA_STRING ? XA_STRING : utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
        reply.xselection.property = property;
      }
      // The reply is sent whether or not data was written, so the requestor always gets an answer.
      XSendEvent(display, r.requestor, False, NoEventMask, &reply);
      XFlush(display);
      break;
    }
    default:
      break;
  }
}

}  // namespace kelvo::ui
