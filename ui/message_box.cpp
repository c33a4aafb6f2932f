// SPDX-License-Identifier: MIT
// The kit's modal message box: a text, a caption and OK or OK and Cancel.
#include "ui/message_box.h"

#include <algorithm>
#include <vector>

#include <X11/Xlib.h>

#include "ui/connection.h"
#include "ui/drop_target.h"
#include "ui/painter.h"
#include "ui/push_button.h"
#include "ui/surface.h"
#include "ui/text_renderer.h"
#include "ui/window.h"

namespace kelvo::ui {

namespace {

constexpr int kPadding = 24;
constexpr int kMaxTextWidth = 420;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
constexpr int kButtonGap = 10;
constexpr int kButtonStrip = 50;
constexpr int kFocusTimer = 1;

KelvoFont boxFont() { return makeFont(u"微软雅黑", 19, 0, 400); }

// Where a dialog of the size goes: centred over the owner's top-level window, else the screen.
KelvoRect centredOver(Connection& connection, KelvoWindow owner, int width, int height) {
  Display* display = connection.display();
  int cx = DisplayWidth(display, connection.screen()) / 2;
  int cy = DisplayHeight(display, connection.screen()) / 2;
  // With an owner, the centre is that of its top-level window translated to root coordinates. The
  // error trap covers a window that no longer exists, in which case the screen centre stays.
  if (owner) {
    ::Window top = connection.dropTarget().topLevelOf(owner);
    XWindowAttributes attributes;
    ErrorTrap trap(display);
    if (XGetWindowAttributes(display, top, &attributes)) {
      int x = 0;
      int y = 0;
      ::Window child = 0;
      XTranslateCoordinates(display, top, connection.root(), 0, 0, &x, &y, &child);
      cx = x + attributes.width / 2;
      cy = y + attributes.height / 2;
    }
  }
  // Left and top are kept non-negative; the right and bottom edges are not clamped to the screen.
  int left = std::max(0, cx - width / 2);
  int top = std::max(0, cy - height / 2);
  return {left, top, left + width, top + height};
}

}  // namespace

int MessageBox::show(KelvoWindow owner, const std::u16string& text, const std::u16string& caption,
                     MessageBoxButtons buttons) {
  std::shared_ptr<Connection> connection = Connection::forThisThread();
  const int cancelResult = buttons == MessageBoxButtons::OkCancel ? kIdCancel : kIdOk;
  if (!connection) return kIdCancel;

  // Measure the text.
  Surface probe(1, 1);
  int textWidth = 0;
  int textHeight = 0;
  {
    Painter painter(probe);
    TextRenderer measure(painter.context(), boxFont(), text, kMaxTextWidth);
    textWidth = measure.width();
    textHeight = measure.height();
  }
  int buttonCount = buttons == MessageBoxButtons::OkCancel ? 2 : 1;
  int buttonsWidth = buttonCount * kButtonWidth + (buttonCount - 1) * kButtonGap;
  // Example: two buttons take 2×88+10 = 186 pixels. Text 100 wide gives max(148, 234, 260) = 260,
  // and text 25 high gives a height of 25+48+50 = 123.
  int width = std::max({textWidth + 2 * kPadding, buttonsWidth + 2 * kPadding, 260});
  int height = textHeight + 2 * kPadding + kButtonStrip;

  std::vector<PushButton> pushButtons;
  // Buttons sit flush right with half the padding to spare and are centred in the strip: width 260
  // with two buttons puts OK at x 62 and Cancel at 160, and height 123 puts both at y 84.
  int x = width - kPadding / 2 - buttonsWidth;
  int y = height - kButtonStrip + (kButtonStrip - kButtonHeight) / 2;
  pushButtons.emplace_back(kIdOk, u"确定", KelvoRect{x, y, x + kButtonWidth, y + kButtonHeight});
  if (buttonCount == 2) {
    x += kButtonWidth + kButtonGap;
    pushButtons.emplace_back(kIdCancel, u"取消",
                             KelvoRect{x, y, x + kButtonWidth, y + kButtonHeight});
  }
  pushButtons[0].focused = true;

  Display* display = connection->display();
  ::Window previousFocus = 0;
  int revert = 0;
  // The focus before the box is saved so it can be restored once the box is gone.
  XGetInputFocus(display, &previousFocus, &revert);

  // result 0 keeps the modal loop running; kIdOk and kIdCancel are both non-zero.
  int result = 0;
  int held = -1;  // the button under a held mouse press
  Surface buffer(width, height);
  std::unique_ptr<Window> box;
  // Redraws the back buffer and presents it; before the window exists, only the buffer is drawn.
  auto paint = [&] {
    Painter p(buffer);
    p.fillRect({0, 0, width, height - kButtonStrip}, Color{255, 255, 255});
    p.fillRect({0, height - kButtonStrip, width, height}, Color{240, 240, 240});
    p.drawText(boxFont(), text, {kPadding, kPadding, width - kPadding, height - kButtonStrip},
               kTextWordBreak, Color{0, 0, 0});
    for (const PushButton& b : pushButtons) b.draw(p);
    if (box) box->present(buffer);
  };
  auto focusIndex = [&] {
    for (size_t i = 0; i < pushButtons.size(); ++i)
      if (pushButtons[i].focused) return static_cast<int>(i);
    return 0;
  };
  auto moveFocus = [&](int step) {
    int n = static_cast<int>(pushButtons.size());
    // Adding n keeps the sum non-negative: with two buttons, focus 0 and step -1 give (0-1+2)%2 =
    // 1.
    int next = (focusIndex() + step + n) % n;
    for (int i = 0; i < n; ++i) pushButtons[static_cast<size_t>(i)].focused = i == next;
    paint();
  };
  auto hit = [&](int px, int py) {
    for (size_t i = 0; i < pushButtons.size(); ++i)
      if (pushButtons[i].contains(px, py)) return static_cast<int>(i);
    return -1;
  };

  WindowOptions options;
  options.kind = WindowKind::Dialog;
  options.rect = centredOver(*connection, owner, width, height);
  options.visible = false;
  // The callback captures these locals by reference, and box is reset before they go out of scope.
  box = Window::create(owner, options, [&](Window& w, const Event& e) {
    switch (e.type) {
      case EventType::Paint:
        w.present(buffer, &e.rect);
        break;
      case EventType::Timer:
        // The window is viewable once the server (or window manager) has mapped it.
        if (w.hasFocus()) {
          w.killTimer(kFocusTimer);
        } else {
          w.setFocus();
        }
        break;
      case EventType::FocusGained:
        w.killTimer(kFocusTimer);
        break;
      // A press over a button marks it pressed and moves the focus to it. The click counts only if
      // the release lands on the same button.
      case EventType::LeftDown:
        held = hit(e.x, e.y);
        if (held >= 0) {
          pushButtons[static_cast<size_t>(held)].pressed = true;
          for (size_t i = 0; i < pushButtons.size(); ++i)
            pushButtons[i].focused = static_cast<int>(i) == held;
          paint();
        }
        break;
      case EventType::LeftUp:
        if (held >= 0) {
          pushButtons[static_cast<size_t>(held)].pressed = false;
          if (hit(e.x, e.y) == held) result = pushButtons[static_cast<size_t>(held)].id();
          held = -1;
          paint();
        }
        break;
      case EventType::KeyDown:
        if (e.key == key::kReturn || e.key == key::kKeypadEnter || e.key == key::kSpace)
          result = pushButtons[static_cast<size_t>(focusIndex())].id();
        else if (e.key == key::kEscape)
          result = cancelResult;
        else if (e.key == key::kTab || e.key == key::kRight || e.key == key::kDown)
          moveFocus(1);
        else if (e.key == key::kLeft || e.key == key::kUp)
          moveFocus(-1);
        break;
      case EventType::Close:
        result = cancelResult;
        break;
      // A window destroyed from outside ends the loop as if cancelled.
      case EventType::Destroyed:
        result = cancelResult;
        break;
      default:
        break;
    }
  });
  if (!box) return kIdCancel;
  box->setTitle(caption);
  paint();
  box->setVisible(true);
  box->setFocus();
  // The timer repeats setFocus until the window has the focus; the Timer and FocusGained handlers
  // both stop it.
  box->setTimer(kFocusTimer, 20);
  // While the box is the modal window, the thread's other kit windows take no input. The loop ends
  // as soon as a button, key or close sets result.
  connection->pushModal({box->id()});
  connection->runModalLoop([&] { return result != 0; });
  connection->popModal();
  box.reset();
  // Only a real window is restored, not None or PointerRoot; the trap covers a window destroyed
  // meanwhile.
  if (previousFocus > PointerRoot) {
    ErrorTrap trap(display);
    XSetInputFocus(display, previousFocus, revert, CurrentTime);
    XFlush(display);
  }
  return result;
}

}  // namespace kelvo::ui
