// SPDX-License-Identifier: MIT
// A kit window: an X11 child of an application window, with events, timers, cursor, capture,
// scroll bars, file drops and full screen.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kelvo/common.h"
#include "ui/pointer_shape.h"
#include "ui/ui_export.h"
#include "ui/window_event.h"

namespace kelvo::ui {

class Surface;

enum class WindowKind {
  Child,   // a child of the parent window
  Popup,   // a menu: an unmanaged top-level window at rect on the screen
  Dialog,  // a dialog: a top-level window at rect on the screen, kept above the parent's
           // top-level window by the window manager; closing it delivers Close
};

struct WindowOptions {
  WindowKind kind = WindowKind::Child;
  // Fill the parent's area and follow its size (the parent is watched, never changed).
  bool followParent = true;
  // Where the window lies in the parent when it does not follow it (on the screen for popups
  // and dialogs).
  KelvoRect rect{0, 0, 1, 1};
  // A second left press within 500 ms and 4 pixels arrives as LeftDoubleClick.
  bool doubleClicks = false;
  // Scroll bars in the window's frame (hidden until a range is set).
  bool scrollBars = false;
  bool visible = true;
};

struct ScrollInfo {
  int min = 0;
  int max = 0;
  int page = 0;
  int pos = 0;
  bool visible = false;
};

class KELVO_UI_API Window {
 public:
  // Called on the window's thread for every event. The handler may destroy the Window.
  using Handler = std::function<void(Window&, const Event&)>;

  // Makes a child of parent (an X window id of the application or of the kit) on the calling
  // thread's connection; for popups and dialogs parent is the owner and may be 0. Null when a
  // child's parent is 0 or not a window, or no display can be opened.
  static std::unique_ptr<Window> create(KelvoWindow parent, const WindowOptions& options,
                                        Handler handler);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  KelvoWindow id() const;
  KelvoWindow parent() const;
  // False once the window went with its parent (the X server destroyed it).
  bool exists() const;
  bool isOwnerThread() const;
  void setHandler(Handler handler);

  // Places the window inside its parent (outer size, scroll bars included).
  void move(int x, int y, int width, int height);
  void setVisible(bool visible);
  // The client area: the window without its scroll bars, at (0, 0).
  int clientWidth() const;
  int clientHeight() const;
  KelvoRect clientRect() const { return {0, 0, clientWidth(), clientHeight()}; }
  // The window's outer rectangle in its parent.
  KelvoRect frameRect() const;

  void setFocus();
  bool hasFocus() const;

  // Pointer position in client coordinates, asked of the server now.
  KelvoPoint pointerPosition() const;
  // Pointer position on the screen.
  KelvoPoint screenPointerPosition() const;
  KelvoPoint clientToScreen(KelvoPoint point) const;
  // Mouse capture: every pointer event goes to this window until released.
  bool setCapture();
  void releaseCapture();
  bool hasCapture() const;
  // Every key goes to this window until released (a popup menu).
  bool grabKeyboard();
  void ungrabKeyboard();
  // The title a window manager shows on a dialog.
  void setTitle(const std::u16string& title);
  // Is the key (a key:: symbol) down at this moment.
  bool isKeyDown(uint32_t keySymbol) const;

  // Timers by id on the thread's main context; setting a running id restarts it.
  void setTimer(int id, int periodMs);
  void killTimer(int id);
  bool hasTimer(int id) const;

  // Shows the cursor while the pointer is over the window (the window keeps it).
  void setCursor(PointerShape shape);
  // Delivers SetCursor at once with the current pointer position.
  void refreshCursor();

  // Copies a part of surface (the whole client area when part is null) to the same place of
  // the client area in one request.
  void present(const Surface& surface, const KelvoRect* part = nullptr);

  // Scroll bars (windows made with scrollBars): a bar hides when max <= min; showing or hiding
  // one changes the client size and delivers Size.
  void setScrollRange(ScrollBarKind bar, int min, int max);
  void setScrollInfo(ScrollBarKind bar, int min, int max, int page, int pos);
  void setScrollPos(ScrollBarKind bar, int pos);
  ScrollInfo scrollInfo(ScrollBarKind bar) const;

  // Takes file drops (XDND, text/uri-list of file:// URIs) as DropFiles events. Returns false
  // when the application's top-level window takes drops itself: then the application receives
  // the drop and hands the paths on (see deliverDroppedFiles).
  bool acceptDrops(bool accept);
  // Delivers DropFiles with the given paths, as a drop on the window would.
  void deliverDroppedFiles(std::vector<std::string> paths);

  // Full screen: the window leaves its parent for the whole screen (an override-redirect
  // window over everything), the parent is unmapped; back restores parent, place and size.
  bool setFullScreen(bool on);
  bool isFullScreen() const;

  struct Impl;

 private:
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::ui
