// SPDX-License-Identifier: MIT
// The events a kit window's handler receives, and the key symbols it compares with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kelvo/common.h"

namespace kelvo::ui {

// Key symbols (the X keysym values, so no X header is needed to compare them).
namespace key {
constexpr uint32_t kShiftLeft = 0xffe1;
constexpr uint32_t kShiftRight = 0xffe2;
constexpr uint32_t kControlLeft = 0xffe3;
constexpr uint32_t kControlRight = 0xffe4;
constexpr uint32_t kEscape = 0xff1b;
constexpr uint32_t kReturn = 0xff0d;
constexpr uint32_t kKeypadEnter = 0xff8d;
constexpr uint32_t kTab = 0xff09;
constexpr uint32_t kBackSpace = 0xff08;
constexpr uint32_t kDelete = 0xffff;
constexpr uint32_t kHome = 0xff50;
constexpr uint32_t kLeft = 0xff51;
constexpr uint32_t kUp = 0xff52;
constexpr uint32_t kRight = 0xff53;
constexpr uint32_t kDown = 0xff54;
constexpr uint32_t kEnd = 0xff57;
constexpr uint32_t kMenu = 0xff67;
constexpr uint32_t kF10 = 0xffc7;
constexpr uint32_t kKeypadAdd = 0xffab;
constexpr uint32_t kKeypadSubtract = 0xffad;
constexpr uint32_t kSpace = 0x0020;
// Letters are reported in lower case whatever Shift or Caps Lock say.
constexpr uint32_t letter(char c) {
  return static_cast<uint32_t>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}
}  // namespace key

// Modifier bits carried by key and mouse events.
enum Modifier : uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 2,
  kModAlt = 1u << 3,
};

enum class ScrollBarKind { Horizontal = 0, Vertical = 1 };

// Requests of a scroll bar, numbered as the thumbnail layout expects them.
enum class ScrollRequest {
  LineUp = 0,
  LineDown = 1,
  PageUp = 2,
  PageDown = 3,
  ThumbPosition = 4,
  ThumbTrack = 5,
  EndScroll = 8,
};

enum class EventType {
  Size,  // width, height: the new client size
  FocusGained,
  FocusLost,
  Paint,            // rect: the part of the client area to copy again (exposed)
  SetCursor,        // x, y: pointer in client coordinates; choose the cursor now
  KeyDown,          // key, modifiers, repeat (a key held down), keycode
  KeyUp,            // key, modifiers, keycode
  Timer,            // timerId
  MouseMove,        // x, y, modifiers
  LeftDown,         // x, y, modifiers
  LeftUp,           // x, y, modifiers
  LeftDoubleClick,  // x, y, modifiers: the second press of a double click (windows that ask)
  RightDown,        // x, y, modifiers
  RightUp,          // x, y, modifiers
  Wheel,            // x, y: pointer; wheelDelta +120 away from the user, -120 towards
  MouseLeave,
  ContextMenu,  // x, y: pointer on the screen (-1, -1 when opened from the keyboard)
  DropFiles,    // paths: UTF-8 file-system paths, in the order the source gave them
  Scroll,       // bar, request, scrollPos (the thumb position for ThumbPosition/Track)
  Destroyed,    // the window went with its parent; only the destructor is left to call
  Close,        // a dialog's close button in the window manager's frame
};

struct Event {
  EventType type = EventType::Size;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  KelvoRect rect{0, 0, 0, 0};
  uint32_t key = 0;
  uint32_t keycode = 0;
  uint32_t modifiers = 0;
  bool repeat = false;
  int wheelDelta = 0;
  int timerId = 0;
  ScrollBarKind bar = ScrollBarKind::Vertical;
  ScrollRequest request = ScrollRequest::EndScroll;
  int scrollPos = 0;
  std::vector<std::string> paths;
  // The X key event behind KeyDown and KeyUp (the kit's edit box reads text from it).
  const void* native = nullptr;
};

}  // namespace kelvo::ui
