// SPDX-License-Identifier: MIT
// Decodes a BMP or GIF file (its first frame) into a raster page through KelvoImage.
#include "pdf/bitmap_page.h"

#include <algorithm>
#include <memory>

#include "kelvo/image.h"

namespace kelvo {

namespace {

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};

}  // namespace

std::optional<PdfPage> loadBitmapPage(std::span<const uint8_t> data) {
  std::unique_ptr<KelvoImage, ImageDeleter> image(
      iLoadImageFromMemory(data.data(), static_cast<int64_t>(data.size()), 0));
  const int type = iGetImageType(image.get());
  if (type != KELVO_IMAGE_COLOR && type != KELVO_IMAGE_GRAY) return std::nullopt;
  const int width = iGetImageWidth(image.get());
  const int height = iGetImageHeight(image.get());
  const int pitch = iGetImagePitch(image.get());
  const unsigned char* bits = iGetImageBits(image.get());
  if (bits == nullptr || !acceptablePageSize(width, height)) return std::nullopt;

  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  cairo_surface_flush(surface.get());
  unsigned char* rows = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = bits + static_cast<size_t>(y) * pitch;
    auto* out = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * stride);
    for (int x = 0; x < width; ++x) {
      if (type == KELVO_IMAGE_COLOR) {  // B, G, R
        out[x] = 0xFF000000u | uint32_t{in[3 * x + 2]} << 16 | uint32_t{in[3 * x + 1]} << 8 |
                 in[3 * x];
      } else {
        out[x] = 0xFF000000u | uint32_t{in[x]} * 0x010101u;
      }
    }
  }
  cairo_surface_mark_dirty(surface.get());

  PdfPage page;
  page.width = width;
  page.height = height;
  page.xDpi = std::max(0, iGetImageXDPI(image.get()));
  page.yDpi = std::max(0, iGetImageYDPI(image.get()));
  page.raster = std::move(surface);
  return page;
}

}  // namespace kelvo
