// SPDX-License-Identifier: MIT
// Decodes a PNG file into a raster page with the resolution of its pHYs chunk.
#include "pdf/png_page.h"

#include <cstring>
#include <png.h>

namespace kelvo {

namespace {

// A PNG file starts with an 8-byte signature, so the chunk walk in pngResolution begins right
// after it.
constexpr size_t kSignatureSize = 8;
constexpr double kMetresPerInch = 0.0254;

// Reads a big-endian 32-bit value, the byte order PNG uses for chunk lengths and for the pHYs
// fields.
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Frees the libpng simplified-API state on every return path of loadPngPage, including after a
// failed begin or finish read.
struct PngImage {
  png_image image{};
  ~PngImage() { png_image_free(&image); }
};

}  // namespace

// On false, xDpi and yDpi are left as the caller set them.
bool pngResolution(std::span<const uint8_t> data, double& xDpi, double& yDpi) {
  size_t pos = kSignatureSize;
  // Chunks: length (4), type (4), data, CRC (4). pHYs comes before the first IDAT.
  while (pos + 8 <= data.size()) {
    const uint32_t length = be32(&data[pos]);
    const uint8_t* type = &data[pos + 4];
    // The length is checked against what remains after the 8-byte header instead of being added to
    // pos, so a huge length cannot wrap the sum.
    if (length > data.size() - pos - 8) return false;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "pHYs", 4) == 0) {
      if (length < 9) return false;
      const uint8_t* body = &data[pos + 8];
      const uint32_t x = be32(body);
      const uint32_t y = be32(body + 4);
      // For example, 11811 pixels per metre gives 11811 × 0.0254 ≈ 300 dpi.
      if (body[8] != 1 || x == 0 || y == 0) return false;  // unit 1: per metre
      xDpi = x * kMetresPerInch;
      yDpi = y * kMetresPerInch;
      return true;
    }
    // Skips the 8-byte header, the chunk data and the 4-byte CRC.
    pos += size_t{length} + 12;
  }
  return false;
}

std::optional<PdfPage> loadPngPage(std::span<const uint8_t> data) {
  PngImage png;
  png.image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png.image, data.data(), data.size())) return std::nullopt;
  // The size limits are checked before any sample buffer is allocated.
  if (!acceptablePageSize(png.image.width, png.image.height)) return std::nullopt;

  // 8-bit samples: grey stays grey, palettes and colour become RGB, transparency becomes alpha.
  const bool grey = (png.image.format & PNG_FORMAT_FLAG_COLOR) == 0;
  const bool hasAlpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  // Setting the format asks libpng to convert every PNG type to one of these four packed 8-bit
  // layouts.
  png.image.format = grey ? (hasAlpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY)
                          : (hasAlpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB);
  // With a row stride of 0, libpng packs the rows without padding, which is what PdfPage expects.
  std::vector<uint8_t> samples(PNG_IMAGE_SIZE(png.image));
  if (!png_image_finish_read(&png.image, nullptr, samples.data(), 0, nullptr)) {
    return std::nullopt;
  }

  PdfPage page;
  page.width = static_cast<int>(png.image.width);
  page.height = static_cast<int>(png.image.height);
  page.channels = grey ? 1 : 3;
  // Splits interleaved samples: with RGBA the stride is 4, so pixel i's colour starts at 4i and
  // its alpha is at 4i + 3.
  if (hasAlpha) {
    const size_t count = static_cast<size_t>(page.width) * page.height;
    const int stride = page.channels + 1;
    page.pixels.resize(count * page.channels);
    page.alpha.resize(count);
    for (size_t i = 0; i < count; ++i) {
      std::memcpy(&page.pixels[i * page.channels], &samples[i * stride], page.channels);
      page.alpha[i] = samples[i * stride + page.channels];
    }
  } else {
    page.pixels = std::move(samples);
  }
  // The result is ignored: without a per-metre pHYs chunk the dpi stays 0, and the page then takes
  // 72 dpi.
  pngResolution(data, page.xDpi, page.yDpi);
  return page;
}

}  // namespace kelvo
