// SPDX-License-Identifier: MIT
// Decodes a PNG file into a raster page with the resolution of its pHYs chunk.
#include "pdf/png_page.h"

#include <cstring>

namespace kelvo {

namespace {

constexpr size_t kSignatureSize = 8;
constexpr double kMetresPerInch = 0.0254;

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

struct PngStream {
  std::span<const uint8_t> data;
  size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* stream = static_cast<PngStream*>(closure);
  if (length > stream->data.size() - stream->pos) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, stream->data.data() + stream->pos, length);
  stream->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool pngResolution(std::span<const uint8_t> data, double& xDpi, double& yDpi) {
  size_t pos = kSignatureSize;
  // Chunks: length (4), type (4), data, CRC (4). pHYs comes before the first IDAT.
  while (pos + 8 <= data.size()) {
    const uint32_t length = be32(&data[pos]);
    const uint8_t* type = &data[pos + 4];
    if (length > data.size() - pos - 8) return false;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      if (length < 9) return false;
      const uint8_t* body = &data[pos + 8];
      const uint32_t x = be32(body);
      const uint32_t y = be32(body + 4);
      if (body[8] != 1 || x == 0 || y == 0) return false;  // unit 1: per metre
      xDpi = x * kMetresPerInch;
      yDpi = y * kMetresPerInch;
      return true;
    }
    pos += size_t{length} + 12;
  }
  return false;
}

std::optional<PdfPage> loadPngPage(std::span<const uint8_t> data) {
  // The first chunk is IHDR: width and height come first; refuse huge pictures before decoding.
  if (data.size() < kSignatureSize + 16 || std::memcmp(&data[12], "IHDR", 4) != 0) {
    return std::nullopt;
  }
  if (!acceptablePageSize(be32(&data[16]), be32(&data[20]))) return std::nullopt;
  PngStream stream{data};
  CairoSurfacePtr surface(cairo_image_surface_create_from_png_stream(readPng, &stream));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  PdfPage page;
  page.width = cairo_image_surface_get_width(surface.get());
  page.height = cairo_image_surface_get_height(surface.get());
  if (!acceptablePageSize(page.width, page.height)) return std::nullopt;
  pngResolution(data, page.xDpi, page.yDpi);
  page.raster = std::move(surface);
  return page;
}

}  // namespace kelvo
