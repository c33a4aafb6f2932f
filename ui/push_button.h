// SPDX-License-Identifier: MIT
// A push button drawn inside the kit's dialogs (message box, property windows).
#pragma once

#include <string>

#include "kelvo/common.h"

namespace kelvo::ui {

class Painter;

class PushButton {
 public:
  PushButton() = default;
  PushButton(int id, std::u16string text, KelvoRect rect)
      : id_(id), text_(std::move(text)), rect_(rect) {}

  int id() const { return id_; }
  const KelvoRect& rect() const { return rect_; }
  void setRect(const KelvoRect& rect) { rect_ = rect; }
  bool contains(int x, int y) const {
    return x >= rect_.left && x < rect_.right && y >= rect_.top && y < rect_.bottom;
  }
  bool pressed = false;  // drawn sunken while the mouse holds it
  bool focused = false;  // drawn with the focus ring; Enter and Space press it

  void draw(Painter& painter) const;

 private:
  int id_ = 0;
  std::u16string text_;
  KelvoRect rect_{0, 0, 0, 0};
};

}  // namespace kelvo::ui
