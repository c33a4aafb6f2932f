// SPDX-License-Identifier: MIT
// The kit's modal message box: a text, a caption and OK or OK and Cancel.
#pragma once

#include <string>

#include "kelvo/common.h"
#include "ui/ui_export.h"

namespace kelvo::ui {

enum class MessageBoxButtons { Ok, OkCancel };

// The button that closed a message box.
enum MessageBoxResult { kIdOk = 1, kIdCancel = 2 };

class KELVO_UI_API MessageBox {
 public:
  // Shows the box centred over owner's top-level window (the screen when owner is 0), with
  // caption as its title, and runs a nested main loop until a button is pressed: by mouse,
  // Enter or Space on the focused button, Tab or the arrows to move the focus; Escape and the
  // window manager's close button mean Cancel (OK when there is no Cancel). The kit's other
  // windows of the thread take no input meanwhile; the keyboard focus returns afterwards.
  // Returns kIdOk or kIdCancel; kIdCancel also when no window could be made.
  static int show(KelvoWindow owner, const std::u16string& text, const std::u16string& caption,
                  MessageBoxButtons buttons);
};

}  // namespace kelvo::ui
