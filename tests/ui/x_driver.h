// SPDX-License-Identifier: MIT
// The test's own X connection acting as the user and the application: an application window,
// pointer and key input through XTest, pixels read back from the server.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <X11/Xlib.h>

#include "kelvo/common.h"

namespace kelvo::ui::test {

class XDriver {
 public:
  XDriver();
  ~XDriver();
  XDriver(const XDriver&) = delete;
  XDriver& operator=(const XDriver&) = delete;

  // False when no display is available (the test is skipped).
  bool ok() const { return display_ != nullptr; }
  Display* display() const { return display_; }
  ::Window root() const { return root_; }

  // A mapped top-level window of the "application" at (x, y) on the screen.
  ::Window makeAppWindow(int x, int y, int width, int height);
  void resize(::Window window, int width, int height);

  // Runs the calling thread's main context (the kit's events) for ms milliseconds, or until
  // done holds; returns done() at the end.
  bool pump(int ms, const std::function<bool()>& done = {});

  // XTest input, each followed by a sync so the server has it before the kit is pumped.
  void moveTo(int rootX, int rootY);
  void moveTo(::Window window, int x, int y);  // relative to a window
  void button(unsigned button, bool press);
  void click(unsigned button = 1);
  void key(unsigned long keysym, bool press);
  void tap(unsigned long keysym);
  // Types ASCII text (letters, digits, space, unshifted punctuation) key by key.
  void type(const std::string& text);
  // A keycode without symbols bound to keysym for the rest of the run (text beyond the layout).
  unsigned bindSpareKey(unsigned long keysym);

  // One pixel of a window as 0x00RRGGBB, read from the server.
  uint32_t pixel(::Window window, int x, int y);
  KelvoRect geometry(::Window window);  // position in the parent and size
  bool viewable(::Window window);
  ::Window focus();
  // The top-level window whose _NET_WM_NAME is title (UTF-8), or 0.
  ::Window findByTitle(const std::string& title);

 private:
  Display* display_ = nullptr;
  ::Window root_ = 0;
};

}  // namespace kelvo::ui::test
