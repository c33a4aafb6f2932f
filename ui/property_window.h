// SPDX-License-Identifier: MIT
// The camera's control panels: sliders and automatic switches for its controls, and the list of
// its capture formats. Modal over the application's window; they return when closed.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "kelvo/common.h"
#include "ui/ui_export.h"

namespace kelvo::ui {

// One control of a camera (brightness, focus...), as its range query and its getter give it.
struct PropertyControl {
  int id = 0;           // the caller's key for the control
  std::u16string name;  // the row's label
  int minimum = 0;
  int maximum = 0;
  int step = 1;
  int defaultValue = 0;
  int value = 0;
  bool canAuto = false;   // the camera can run the control itself
  bool canManual = true;  // the value can be set
  bool automatic = false;
};

class KELVO_UI_API PropertyWindow {
 public:
  // Applies a changed control (value and mode); false when the camera refused it (the row then
  // shows the value it had).
  using ApplyControl = std::function<bool(const PropertyControl& control)>;
  // Applies the chosen format by its index in the list; false when refused.
  using ApplyFormat = std::function<bool(int index)>;

  // Shows the controls as rows of a label, a slider over minimum..maximum in steps (marked at
  // the default), the value, and an "自动" switch where the camera offers one; a change is
  // applied at once. "默认值" puts every control back to its default. Runs a nested main loop
  // until the window is closed ("确定", Escape or the window manager). The window is captioned
  // caption and placed at the parent's top-left corner. False when no window could be made or
  // there are no controls.
  static bool showControls(KelvoWindow parent, const std::u16string& caption,
                           std::vector<PropertyControl> controls, const ApplyControl& apply);

  // Shows the formats as a list with current marked; "确定" applies the chosen one (when it
  // differs from current) and closes, "取消" and Escape close without a change; a double click
  // chooses and applies. False when no window could be made or the list is empty.
  static bool showFormats(KelvoWindow parent, const std::u16string& caption,
                          const std::vector<std::u16string>& formats, int current,
                          const ApplyFormat& apply);
};

}  // namespace kelvo::ui
