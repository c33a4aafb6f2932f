// SPDX-License-Identifier: MIT
// The kit's popup menu: items with mnemonics, separators, radio marks and submenus, shown modally.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/ui_export.h"

namespace kelvo::ui {

class PopupMenu;

struct MenuItem {
  int id = 0;           // command id; 0 for separators and submenu entries
  std::u16string text;  // "&O" marks O as the mnemonic (shown underlined), "&&" is an "&"
  bool separator = false;
  bool checked = false;  // radio mark
  bool disabled = false;
  std::shared_ptr<PopupMenu> submenu;
};

class KELVO_UI_API PopupMenu {
 public:
  PopupMenu& add(int id, std::u16string text);
  PopupMenu& addSeparator();
  PopupMenu& addSubmenu(std::u16string text, std::shared_ptr<PopupMenu> submenu);
  const std::vector<MenuItem>& items() const { return items_; }

  // Puts the radio mark on id and takes it from the other items with ids first to last, in
  // this menu and its submenus. False when no item has id.
  bool checkRadio(int first, int last, int id);
  bool isChecked(int id) const;
  void setDisabled(int id, bool disabled);

  // Opens the menu with its top-left corner at the screen point (moved to stay on the screen)
  // and runs a nested main loop until the user chooses an item, by mouse (press and release on
  // it) or keyboard (arrows and Enter, or its mnemonic letter), or cancels it (Escape on the
  // first level, a click outside). Returns the chosen id, 0 when cancelled. Meanwhile the
  // kit's other windows of the thread take no input. Call on a thread with a kit window.
  int track(int screenX, int screenY) const;

  // The text as shown, without the mnemonic marks, and the mnemonic's index in it (-1: none).
  static std::u16string displayText(const std::u16string& text, int* mnemonicIndex);

 private:
  std::vector<MenuItem> items_;
};

}  // namespace kelvo::ui
