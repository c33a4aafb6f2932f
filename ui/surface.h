// SPDX-License-Identifier: MIT
// A back buffer: a Cairo image surface of 32-bit pixels (x8r8g8b8) owned by the kit.
#pragma once

#include <cairo.h>
#include <cstdint>

#include "ui/ui_export.h"

namespace kelvo::ui {

class KELVO_UI_API Surface {
 public:
  Surface() = default;
  // A surface of width x height pixels (at least 1 x 1), filled with black.
  Surface(int width, int height);
  ~Surface();
  Surface(Surface&& other) noexcept;
  Surface& operator=(Surface&& other) noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  bool valid() const { return surface_ != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  cairo_surface_t* get() const { return surface_; }
  // Pixel rows after flushing Cairo's pending drawing; stride in bytes.
  const unsigned char* data() const;
  int stride() const;
  // One pixel as 0x00RRGGBB (0 outside the surface).
  uint32_t pixel(int x, int y) const;

 private:
  cairo_surface_t* surface_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace kelvo::ui
