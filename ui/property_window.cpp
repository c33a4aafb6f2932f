// SPDX-License-Identifier: MIT
// The camera's control panels: sliders and automatic switches for its controls, and the list of
// its capture formats. Modal over the application's window; they return when closed.
#include "ui/property_window.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <X11/Xlib.h>

#include "base/utf.h"
#include "ui/connection.h"
#include "ui/painter.h"
#include "ui/push_button.h"
#include "ui/surface.h"
#include "ui/window.h"

namespace kelvo::ui {

namespace {

// Controls row, left to right: margin, label, track, value text, auto switch, margin; 16 + 96 +
// 240 + 64 + 64 + 16 = 496 pixels wide.
constexpr int kMargin = 16;
constexpr int kRowHeight = 36;
constexpr int kLabelWidth = 96;
constexpr int kTrackWidth = 240;
constexpr int kValueWidth = 64;
constexpr int kSwitchWidth = 64;
constexpr int kKnobWidth = 10;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 28;
// Buttons are centred vertically in this bottom strip: (52 - 28) / 2 = 12 pixels above each.
constexpr int kButtonStrip = 52;
constexpr int kListRow = 24;
constexpr int kListWidth = 360;

// Compared against PushButton::id on release.
enum ButtonId { kOk = 1, kCancel = 2, kDefaults = 3 };

// Built anew on each call; every text in both panels uses it.
KelvoFont panelFont() { return makeFont(u"微软雅黑", 18, 0, 400); }

// A modal dialog of the kit: a window, a back buffer, buttons along the bottom, and a loop that
// runs until it is closed.
class Dialog {
 public:
  using Handler = std::function<void(const Event&)>;

  // Creates the hidden window and its buffer; run shows it. Events other than Paint, Timer, Close
  // and Destroyed go to handler. Returns false without a connection for this thread or when the
  // window cannot be created.
  bool open(KelvoWindow parent, const std::u16string& caption, int width, int height,
            Handler handler) {
    connection_ = Connection::forThisThread();
    if (!connection_) return false;
    handler_ = std::move(handler);
    // At the parent's top-left corner, on the screen.
    int x = 0;
    int y = 0;
    if (parent) {
      ErrorTrap trap(connection_->display());
      ::Window child = 0;
      // Gives the parent's top-left corner in root coordinates; on failure the dialog goes to (0,
      // 0).
      if (!XTranslateCoordinates(connection_->display(), parent, connection_->root(), 0, 0, &x, &y,
                                 &child))
        x = y = 0;
    }
    WindowOptions options;
    options.kind = WindowKind::Dialog;
    options.rect = {x, y, x + width, y + height};
    options.visible = false;
    options.doubleClicks = true;
    // Paint presents only the exposed part of the buffer. Timer 1, set by run, asks for focus on
    // each tick until the window has it, then stops itself. Close and Destroyed end the loop.
    window_ = Window::create(parent, options, [this](Window& w, const Event& e) {
      if (e.type == EventType::Paint) {
        w.present(buffer, &e.rect);
      } else if (e.type == EventType::Timer) {
        if (!w.hasFocus())
          w.setFocus();
        else
          w.killTimer(1);
      } else if (e.type == EventType::Close || e.type == EventType::Destroyed) {
        // The window is not destroyed here; run does that after the loop.
        closed = true;
      } else {
        handler_(e);
      }
    });
    if (!window_) return false;
    buffer = Surface(width, height);
    window_->setTitle(caption);
    return true;
  }

  // Shows the window, makes it the thread's modal window and blocks until closed is set by the
  // window or a panel; the focus owner from before is recorded and given back afterwards.
  void run() {
    Display* display = connection_->display();
    ::Window previous = 0;
    int revert = 0;
    XGetInputFocus(display, &previous, &revert);
    window_->setVisible(true);
    window_->setFocus();
    // Focus may not be granted at once, so the Timer case keeps asking every 20 ms.
    window_->setTimer(1, 20);
    connection_->pushModal({window_->id()});
    connection_->runModalLoop([this] { return closed; });
    connection_->popModal();
    // The window goes first, so focus is handed back only after the dialog is gone.
    window_.reset();
    // None and PointerRoot name no window, so there is nothing to give back.
    if (previous > PointerRoot) {
      ErrorTrap trap(display);
      XSetInputFocus(display, previous, revert, CurrentTime);
      XFlush(display);
    }
  }

  void present() {
    if (window_) window_->present(buffer);
  }

  // Panels draw into it directly and call present; Paint events redraw from it.
  Surface buffer;
  // Set by the window on Close or Destroyed, or by a panel, to end run's loop.
  bool closed = false;

 private:
  std::shared_ptr<Connection> connection_;
  std::unique_ptr<Window> window_;
  Handler handler_;
};

// Rounds to the nearest step counted from minimum, then clamps into [minimum, maximum]; a step
// below 1 counts as 1. Example: minimum 0, step 5, value 12.6 gives round(2.52) = 3 steps, 15. The
// sum is formed in long long before the clamp.
int snap(const PropertyControl& c, double value) {
  int step = std::max(1, c.step);
  double steps = std::round((value - c.minimum) / step);
  long long v = c.minimum + static_cast<long long>(steps) * step;
  return static_cast<int>(std::clamp<long long>(v, c.minimum, c.maximum));
}

}  // namespace

// Each change goes through apply as it happens, so OK, Escape, Return and closing the window all
// just end the dialog. Returns false with no controls or when the dialog cannot be opened, true
// once it is closed.
bool PropertyWindow::showControls(KelvoWindow parent, const std::u16string& caption,
                                  std::vector<PropertyControl> controls,
                                  const ApplyControl& apply) {
  if (controls.empty()) return false;
  const int width = 2 * kMargin + kLabelWidth + kTrackWidth + kValueWidth + kSwitchWidth;
  // Example: 3 controls give 32 + 108 + 52 = 192 pixels.
  const int height = 2 * kMargin + static_cast<int>(controls.size()) * kRowHeight + kButtonStrip;
  // The knob's centre stays half a knob inside each end of the track: from 117 to 347, with the
  // switch column at 416.
  const int trackLeft = kMargin + kLabelWidth + kKnobWidth / 2;
  const int trackRight = trackLeft + kTrackWidth - kKnobWidth;
  const int switchLeft = trackRight + kKnobWidth / 2 + kValueWidth;

  std::vector<PushButton> buttons;
  int by = height - kButtonStrip + (kButtonStrip - kButtonHeight) / 2;
  buttons.emplace_back(kDefaults, u"默认值",
                       KelvoRect{kMargin, by, kMargin + kButtonWidth, by + kButtonHeight});
  buttons.emplace_back(
      kOk, u"确定",
      KelvoRect{width - kMargin - kButtonWidth, by, width - kMargin, by + kButtonHeight});
  // buttons[1] is OK; Return ends the dialog through the KeyDown case whatever is focused.
  buttons[1].focused = true;

  Dialog dialog;
  // dragging is the row whose knob follows the pointer, held the index of the pressed button; -1
  // means none.
  int dragging = -1;
  int held = -1;
  auto rowTop = [&](size_t i) { return kMargin + static_cast<int>(i) * kRowHeight; };
  // Maps value linearly onto trackLeft to trackRight; range 0 to 100 with value 50 gives 117 +
  // round(50 * 230 / 100) = 232. An empty range puts the knob at the left end.
  auto knobX = [&](const PropertyControl& c) {
    if (c.maximum <= c.minimum) return trackLeft;
    return trackLeft +
           static_cast<int>(std::lround(static_cast<double>(c.value - c.minimum) *
                                        (trackRight - trackLeft) / (c.maximum - c.minimum)));
  };
  // Dragging needs manual control, automatic mode off and a non-empty range.
  auto sliderEnabled = [](const PropertyControl& c) {
    return c.canManual && !c.automatic && c.maximum > c.minimum;
  };
  auto paint = [&] {
    Painter p(dialog.buffer);
    p.fillRect({0, 0, width, height}, Color{240, 240, 240});
    for (size_t i = 0; i < controls.size(); ++i) {
      const PropertyControl& c = controls[i];
      int top = rowTop(i);
      int middle = top + kRowHeight / 2;
      bool enabled = sliderEnabled(c);
      // The label stays black while the auto switch is offered, even with the slider disabled.
      Color text = enabled || c.canAuto ? Color{0, 0, 0} : Color{150, 150, 150};
      p.drawText(panelFont(), c.name, {kMargin, top, kMargin + kLabelWidth, top + kRowHeight},
                 kTextVCenter, text);
      p.fillRect({trackLeft, middle - 2, trackRight, middle + 2},
                 enabled ? Color{170, 170, 170} : Color{210, 210, 210});
      // The default value is marked under the track.
      PropertyControl mark = c;
      // A copy with the default clamped into range lets knobX place the mark where the knob would
      // sit at the default.
      mark.value = std::clamp(c.defaultValue, c.minimum, c.maximum);
      int dx = knobX(mark);
      p.fillRect({dx, middle + 6, dx + 1, middle + 11}, Color{90, 90, 90});
      int kx = knobX(c);
      p.fillRect({kx - kKnobWidth / 2, middle - 9, kx + kKnobWidth / 2, middle + 9},
                 enabled ? Color{0, 120, 215} : Color{180, 180, 180});
      p.drawText(panelFont(), toUtf16(std::to_string(c.value)),
                 {trackRight + kKnobWidth / 2 + 8, top, switchLeft, top + kRowHeight}, kTextVCenter,
                 text);
      if (c.canAuto) {
        // A 14 x 14 box at switchLeft, vertically centred; the filled inner square shows automatic
        // mode.
        KelvoRect box{switchLeft, middle - 7, switchLeft + 14, middle + 7};
        p.fillRect(box, Color{255, 255, 255});
        KelvoPoint frame[] = {{box.left, box.top},
                              {box.right - 1, box.top},
                              {box.right - 1, box.bottom - 1},
                              {box.left, box.bottom - 1},
                              {box.left, box.top}};
        p.polyline(frame, 5, 1, Color{80, 80, 80});
        if (c.automatic)
          p.fillRect({box.left + 3, box.top + 3, box.right - 3, box.bottom - 3},
                     Color{0, 120, 215});
        p.drawText(panelFont(), u"自动", {box.right + 4, top, width, top + kRowHeight},
                   kTextVCenter, Color{0, 0, 0});
      }
    }
    for (const PushButton& b : buttons) b.draw(p);
    dialog.present();
  };
  // Applies a change of one control; the row shows the camera's answer.
  auto change = [&](size_t i, int value, bool automatic) {
    PropertyControl& c = controls[i];
    if (value == c.value && automatic == c.automatic) return;
    PropertyControl wanted = c;
    wanted.value = value;
    wanted.automatic = automatic;
    if (apply(wanted)) c = wanted;
    paint();
  };
  // Row under y, or -1 above the first or below the last row; y 60 gives (60 - 16) / 36 = 1.
  auto rowAt = [&](int y) {
    if (y < kMargin) return -1;
    int i = (y - kMargin) / kRowHeight;
    return i < static_cast<int>(controls.size()) ? i : -1;
  };
  // Inverse of knobX: x clamped to the track, turned into a fraction, then snapped. Range 0 to
  // 100, step 1, x 232 gives t = 115 / 230 = 0.5 and value 50.
  auto valueAt = [&](const PropertyControl& c, int x) {
    double t = static_cast<double>(std::clamp(x, trackLeft, trackRight) - trackLeft) /
               std::max(1, trackRight - trackLeft);
    return snap(c, c.minimum + t * (c.maximum - c.minimum));
  };

  bool made = dialog.open(parent, caption, width, height, [&](const Event& e) {
    switch (e.type) {
      // A press on a button only arms it; the action happens on release inside it. The second
      // press of a double click is treated as a press.
      case EventType::LeftDown:
      case EventType::LeftDoubleClick: {
        for (size_t b = 0; b < buttons.size(); ++b) {
          if (buttons[b].contains(e.x, e.y)) {
            held = static_cast<int>(b);
            buttons[b].pressed = true;
            paint();
            return;
          }
        }
        int row = rowAt(e.y);
        if (row < 0) return;
        size_t i = static_cast<size_t>(row);
        // A press anywhere from the switch to the right margin toggles automatic mode and keeps
        // the value.
        if (controls[i].canAuto && e.x >= switchLeft && e.x < width - kMargin) {
          change(i, controls[i].value, !controls[i].automatic);
        } else if (sliderEnabled(controls[i]) && e.x >= trackLeft - kKnobWidth &&
                   e.x <= trackRight + kKnobWidth) {
          // A press within a knob width of the track starts a drag and jumps the knob to the
          // pointer; dragging switches automatic mode off.
          dragging = row;
          change(i, valueAt(controls[i], e.x), false);
        }
        break;
      }
      case EventType::MouseMove:
        // valueAt clamps x, so the drag keeps working with the pointer beyond the track.
        if (dragging >= 0) {
          size_t i = static_cast<size_t>(dragging);
          change(i, valueAt(controls[i], e.x), false);
        }
        break;
      case EventType::LeftUp:
        // Any release ends the drag.
        dragging = -1;
        if (held >= 0) {
          PushButton& b = buttons[static_cast<size_t>(held)];
          b.pressed = false;
          // Releasing outside the pressed button cancels it.
          if (b.contains(e.x, e.y)) {
            if (b.id() == kOk) {
              dialog.closed = true;
            } else if (b.id() == kDefaults) {
              // Only controls allowing manual values are reset, to their clamped defaults and in
              // manual mode, each through apply like a drag.
              for (size_t i = 0; i < controls.size(); ++i)
                if (controls[i].canManual)
                  change(i,
                         std::clamp(controls[i].defaultValue, controls[i].minimum,
                                    controls[i].maximum),
                         false);
            }
          }
          held = -1;
          paint();
        }
        break;
      case EventType::KeyDown:
        // Return closes just like Escape, since changes are already applied.
        if (e.key == key::kEscape || e.key == key::kReturn || e.key == key::kKeypadEnter)
          dialog.closed = true;
        break;
      default:
        break;
    }
  });
  if (!made) return false;
  // Fills the buffer before run shows the window.
  paint();
  dialog.run();
  return true;
}

// apply is called with the chosen index only on accept and only when it differs from current.
// Returns false with no formats or when the dialog cannot be opened, true once it is closed.
bool PropertyWindow::showFormats(KelvoWindow parent, const std::u16string& caption,
                                 const std::vector<std::u16string>& formats, int current,
                                 const ApplyFormat& apply) {
  if (formats.empty()) return false;
  const int listHeight = static_cast<int>(formats.size()) * kListRow;
  const int width = 2 * kMargin + kListWidth;
  const int height = 2 * kMargin + listHeight + kButtonStrip;
  // chosen is the highlighted row; current keeps the dot marker.
  int chosen = current;
  std::vector<PushButton> buttons;
  int by = height - kButtonStrip + (kButtonStrip - kButtonHeight) / 2;
  buttons.emplace_back(kOk, u"确定",
                       KelvoRect{width - kMargin - 2 * kButtonWidth - 10, by,
                                 width - kMargin - kButtonWidth - 10, by + kButtonHeight});
  buttons.emplace_back(
      kCancel, u"取消",
      KelvoRect{width - kMargin - kButtonWidth, by, width - kMargin, by + kButtonHeight});
  buttons[0].focused = true;
  Dialog dialog;
  int held = -1;
  auto paint = [&] {
    Painter p(dialog.buffer);
    p.fillRect({0, 0, width, height}, Color{240, 240, 240});
    p.fillRect({kMargin, kMargin, kMargin + kListWidth, kMargin + listHeight},
               Color{255, 255, 255});
    for (size_t i = 0; i < formats.size(); ++i) {
      KelvoRect row{kMargin, kMargin + static_cast<int>(i) * kListRow, kMargin + kListWidth,
                    kMargin + static_cast<int>(i + 1) * kListRow};
      bool selected = static_cast<int>(i) == chosen;
      if (selected) p.fillRect(row, Color{0, 120, 215});
      // Non-current rows get spaces so the texts line up with the dotted one.
      std::u16string text = (static_cast<int>(i) == current ? u"● " : u"   ") + formats[i];
      p.drawText(panelFont(), text, {row.left + 6, row.top, row.right, row.bottom}, kTextVCenter,
                 selected ? Color{255, 255, 255} : Color{0, 0, 0});
    }
    for (const PushButton& b : buttons) b.draw(p);
    dialog.present();
  };
  // Accepting with chosen equal to current, or negative when current was negative and nothing was
  // picked, closes without calling apply.
  auto finish = [&](bool accept) {
    if (accept && chosen >= 0 && chosen != current) apply(chosen);
    dialog.closed = true;
  };
  // Format row under a point inside the list box, else -1.
  auto rowAt = [&](int x, int y) {
    if (x < kMargin || x >= kMargin + kListWidth || y < kMargin || y >= kMargin + listHeight)
      return -1;
    return (y - kMargin) / kListRow;
  };
  bool made = dialog.open(parent, caption, width, height, [&](const Event& e) {
    switch (e.type) {
      case EventType::LeftDown:
        for (size_t b = 0; b < buttons.size(); ++b) {
          if (buttons[b].contains(e.x, e.y)) {
            held = static_cast<int>(b);
            buttons[b].pressed = true;
            paint();
            return;
          }
        }
        if (int row = rowAt(e.x, e.y); row >= 0) {
          chosen = row;
          paint();
        }
        break;
      // A double click on a row picks and accepts it at once.
      case EventType::LeftDoubleClick:
        if (int row = rowAt(e.x, e.y); row >= 0) {
          chosen = row;
          finish(true);
        }
        break;
      case EventType::LeftUp:
        if (held >= 0) {
          PushButton& b = buttons[static_cast<size_t>(held)];
          b.pressed = false;
          if (b.contains(e.x, e.y)) finish(b.id() == kOk);
          held = -1;
          // After finish the window is about to close, so it is not repainted.
          if (!dialog.closed) paint();
        }
        break;
      case EventType::KeyDown:
        if (e.key == key::kEscape) {
          finish(false);
        } else if (e.key == key::kReturn || e.key == key::kKeypadEnter) {
          finish(true);
        } else if (e.key == key::kDown || e.key == key::kUp) {
          int n = static_cast<int>(formats.size());
          // Arrows stop at the ends instead of wrapping; from chosen -1 both Down and Up give 0.
          chosen = std::clamp(chosen + (e.key == key::kDown ? 1 : -1), 0, n - 1);
          paint();
        }
        break;
      default:
        break;
    }
  });
  if (!made) return false;
  // Fills the buffer before run shows the window.
  paint();
  dialog.run();
  return true;
}

}  // namespace kelvo::ui
