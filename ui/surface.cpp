// SPDX-License-Identifier: MIT
// A back buffer: a Cairo image surface of 32-bit pixels (x8r8g8b8) owned by the kit.
#include "ui/surface.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kelvo::ui {

// Sizes below 1 become 1. If Cairo cannot make the surface, it is destroyed and this object stays
// invalid with a size of 0 x 0. Cairo is flushed before its memory is written directly and marked
// dirty afterwards, so its state matches the memory. Zeroing every row up to the stride gives
// black.
Surface::Surface(int width, int height) {
  width = std::max(1, width);
  height = std::max(1, height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  cairo_surface_flush(surface);
  std::memset(cairo_image_surface_get_data(surface), 0,
              static_cast<size_t>(cairo_image_surface_get_stride(surface)) * height);
  cairo_surface_mark_dirty(surface);
  surface_ = surface;
  width_ = width;
  height_ = height;
}

Surface::~Surface() {
  if (surface_) cairo_surface_destroy(surface_);
}

// The moved-from surface is left empty, so its destructor releases nothing.
Surface::Surface(Surface&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Surface& Surface::operator=(Surface&& other) noexcept {
  if (this != &other) {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = std::exchange(other.surface_, nullptr);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

// The flush puts any pending Cairo drawing into the memory returned.
const unsigned char* Surface::data() const {
  if (!surface_) return nullptr;
  cairo_surface_flush(surface_);
  return cairo_image_surface_get_data(surface_);
}

int Surface::stride() const { return surface_ ? cairo_image_surface_get_stride(surface_) : 0; }

// Reads the native 32-bit word and drops the unused top byte; outside the surface the result
// equals black.
uint32_t Surface::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const unsigned char* row = data() + static_cast<size_t>(stride()) * y;
  uint32_t value = 0;
  std::memcpy(&value, row + 4 * x, 4);
  return value & 0x00ffffff;
}

}  // namespace kelvo::ui
