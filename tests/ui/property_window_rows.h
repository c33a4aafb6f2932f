// SPDX-License-Identifier: MIT
// Where the control panel puts its rows, slider tracks, switches and buttons, for clicking them.
#pragma once

#include "ui_fixture.h"

namespace kelvo::ui::test {

// The panel's layout: a 16-pixel margin, rows 36 pixels high, a 96-pixel label, a track of
// 240 pixels whose knob (10 wide) travels 230, the value, then the automatic switch.
constexpr int kMargin = 16;
constexpr int kTrackLeft = 16 + 96 + 5;
constexpr int kTrackTravel = 240 - 10;
constexpr int kSwitchX = kTrackLeft + kTrackTravel + 5 + 64 + 7;
constexpr int kPanelWidth = 2 * 16 + 96 + 240 + 64 + 64;

inline int rowMiddle(int row) { return kMargin + row * 36 + 18; }
inline int trackX(double fraction) {
  return kTrackLeft + static_cast<int>(fraction * kTrackTravel + 0.5);
}
inline int buttonY(int rows) { return 2 * kMargin + rows * 36 + 52 - 26; }

inline void clickRow(XDriver& driver, ::Window panel, int row, int x) {
  driver.moveTo(panel, x, rowMiddle(row));
  driver.click();
}
inline void clickOk(XDriver& driver, ::Window panel, int rows) {
  driver.moveTo(panel, kPanelWidth - kMargin - 44, buttonY(rows));
  driver.click();
}
inline void clickDefaults(XDriver& driver, ::Window panel, int rows) {
  driver.moveTo(panel, kMargin + 44, buttonY(rows));
  driver.click();
}

}  // namespace kelvo::ui::test
