// SPDX-License-Identifier: MIT
// X cursors for the kit's cursor shapes: theme cursors by name and the kit's own pictures.
#include "ui/cursors.h"

#include <cstdio>
#include <cstring>

#include <X11/Xcursor/Xcursor.h>
#include <X11/cursorfont.h>

#include "ui/connection.h"

namespace kelvo::ui {

// Text pictures of the kit's cursors, embedded by the build from assets/cursors.
extern const char* const kCursorClosedHand;
extern const char* const kCursorSmallCross;
extern const char* const kCursorOpenHand;
extern const char* const kCursorLargeCross;

namespace {

// Names are tried in order: the current theme name, then the older one, then a core cursor font
// shape.
struct ThemeCursor {
  const char* name;
  const char* legacy;  // older theme name
  unsigned fontShape;  // core cursor font shape when no theme has either
};

ThemeCursor themeCursor(PointerShape shape) {
  switch (shape) {
    case PointerShape::Move:
      return {"move", "fleur", XC_fleur};
    case PointerShape::SizeNWSE:
      return {"nwse-resize", "size_fdiag", XC_bottom_right_corner};
    case PointerShape::SizeNESW:
      return {"nesw-resize", "size_bdiag", XC_bottom_left_corner};
    case PointerShape::SizeWE:
      return {"ew-resize", "sb_h_double_arrow", XC_sb_h_double_arrow};
    case PointerShape::SizeNS:
      return {"ns-resize", "sb_v_double_arrow", XC_sb_v_double_arrow};
    case PointerShape::Text:
      return {"text", "xterm", XC_xterm};
    default:
      // Any other shape falls back to the arrow.
      return {"default", "left_ptr", XC_left_ptr};
  }
}

const char* kitPicture(PointerShape shape) {
  switch (shape) {
    case PointerShape::ClosedHand:
      return kCursorClosedHand;
    case PointerShape::SmallCross:
      return kCursorSmallCross;
    case PointerShape::OpenHand:
      return kCursorOpenHand;
    case PointerShape::LargeCross:
      return kCursorLargeCross;
    default:
      // Null marks a shape that is taken from the cursor theme instead.
      return nullptr;
  }
}

}  // namespace

bool kitCursorImage(PointerShape shape, KitCursorImage* image) {
  const char* text = kitPicture(shape);
  if (!text || !image) return false;
  // A picture starts with a line "hotspot X Y", followed by 32 lines of 32 characters each.
  if (std::sscanf(text, "hotspot %d %d", &image->hotX, &image->hotY) != 2) return false;
  const char* p = std::strchr(text, '\n');
  for (int y = 0; y < 32; ++y) {
    // A picture with fewer than 32 rows fails, leaving image partly filled.
    if (!p) return false;
    ++p;
    for (int x = 0; x < 32; ++x) {
      char c = p[x];
      // '#' gives opaque black, 'o' opaque white, and anything else transparent. Row y, column x
      // lands at y * 32 + x; for example, row 2, column 5 lands at 69.
      image->pixels[y * 32 + x] = c == '#' ? 0xff000000u : c == 'o' ? 0xffffffffu : 0u;
    }
    p = std::strchr(p, '\n');
  }
  return true;
}

::Cursor cursorFor(Connection& connection, PointerShape shape) {
  int key = static_cast<int>(shape);
  // Each cursor is made once per connection; a cache hit returns a cursor that the connection
  // frees when it closes.
  if (::Cursor cached = connection.cachedCursor(key)) return cached;
  Display* display = connection.display();
  ::Cursor cursor = 0;
  KitCursorImage picture;
  if (kitCursorImage(shape, &picture)) {
    if (XcursorImage* image = XcursorImageCreate(32, 32)) {
      image->xhot = picture.hotX;
      image->yhot = picture.hotY;
      std::memcpy(image->pixels, picture.pixels, sizeof(picture.pixels));
      // The image is destroyed right after the cursor is loaded from it.
      cursor = XcursorImageLoadCursor(display, image);
      XcursorImageDestroy(image);
    }
  } else {
    ThemeCursor theme = themeCursor(shape);
    cursor = XcursorLibraryLoadCursor(display, theme.name);
    if (!cursor) cursor = XcursorLibraryLoadCursor(display, theme.legacy);
    if (!cursor) cursor = XCreateFontCursor(display, theme.fontShape);
  }
  // Only a non-zero cursor is cached, so a failed load is tried again on the next call.
  if (cursor) connection.cacheCursor(key, cursor);
  return cursor;
}

}  // namespace kelvo::ui
