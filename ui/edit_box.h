// SPDX-License-Identifier: MIT
// The kit's edit box: text typed through the input method, caret, selection, line breaks and a
// notification when it loses the keyboard focus.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "kelvo/common.h"
#include "kelvo/image.h"
#include "ui/ui_export.h"

namespace kelvo::ui {

class Window;

class KELVO_UI_API EditBox {
 public:
  struct Options {
    bool multiLine = true;  // Enter inserts a line break and long text wraps
    bool centered = true;   // lines centred horizontally
    bool border = true;
    bool visible = true;
  };

  // An edit box at rect in parent (a kit window or the application's). Text comes from the
  // thread's input method when there is one (Chinese names can be typed), else from the keys.
  // Null when the window cannot be made.
  static std::unique_ptr<EditBox> create(KelvoWindow parent, const KelvoRect& rect,
                                         const Options& options);
  ~EditBox();
  EditBox(const EditBox&) = delete;
  EditBox& operator=(const EditBox&) = delete;

  KelvoWindow id() const;
  Window& window();

  void setText(std::u16string text);  // caret at the end, nothing selected
  const std::u16string& text() const;
  void setFont(const KelvoFont& font);
  // Selects start to end (UTF-16 units; end -1 means the end of the text); the caret goes to end.
  void setSelection(int start, int end);
  int selectionStart() const;
  int selectionEnd() const;
  void move(const KelvoRect& rect);
  void setFocus();
  bool hasFocus() const;
  // Called when the box has lost the keyboard focus (after the box updated itself).
  void setKillFocusHandler(std::function<void()> handler);

  struct Impl;

 private:
  explicit EditBox(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kelvo::ui
