// SPDX-License-Identifier: MIT
// X cursors for the kit's cursor shapes: theme cursors by name and the kit's own pictures.
#pragma once

#include <X11/Xlib.h>

#include "ui/pointer_shape.h"

namespace kelvo::ui {

class Connection;

// The cursor of shape on connection, made once per connection.
::Cursor cursorFor(Connection& connection, PointerShape shape);

// A kit cursor's picture: 32 x 32 ARGB pixels (premultiplied) and its hot spot.
struct KitCursorImage {
  unsigned pixels[32 * 32];
  int hotX;
  int hotY;
};
// False for shapes that are not the kit's own.
bool kitCursorImage(PointerShape shape, KitCursorImage* image);

}  // namespace kelvo::ui
