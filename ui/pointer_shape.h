// SPDX-License-Identifier: MIT
// The cursors a kit window can show: system cursors by theme name and the kit's own four.
#pragma once

namespace kelvo::ui {

enum class PointerShape {
  Arrow,       // theme "default"
  Move,        // theme "move" (four-way arrow)
  SizeNWSE,    // theme "nwse-resize"
  SizeNESW,    // theme "nesw-resize"
  SizeWE,      // theme "ew-resize"
  SizeNS,      // theme "ns-resize"
  Text,        // theme "text" (the edit box)
  ClosedHand,  // kit cursor, 32 x 32, hot spot (6, 5)
  SmallCross,  // kit cursor, 32 x 32, hot spot (15, 15)
  OpenHand,    // kit cursor, 32 x 32, hot spot (7, 7)
  LargeCross,  // kit cursor, 32 x 32, hot spot (15, 15)
};

}  // namespace kelvo::ui
