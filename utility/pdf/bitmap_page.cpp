// SPDX-License-Identifier: MIT
// Decodes a BMP or GIF file (its first frame) into a raster page through KelvoImage.
#include "pdf/bitmap_page.h"

#include <algorithm>
#include <memory>

#include "kelvo/image.h"

namespace kelvo {

namespace {

// Lets unique_ptr hand the image back through iReleaseImage on every return path.
struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};

}  // namespace

std::optional<PdfPage> loadBitmapPage(std::span<const uint8_t> data) {
  std::unique_ptr<KelvoImage, ImageDeleter> image(
      iLoadImageFromMemory(data.data(), static_cast<int64_t>(data.size()), 0));
  const int type = iGetImageType(image.get());
  // Only colour and grey images become pages; any other type KelvoImage reports gives nothing.
  if (type != KELVO_IMAGE_COLOR && type != KELVO_IMAGE_GRAY) return std::nullopt;
  const int width = iGetImageWidth(image.get());
  const int height = iGetImageHeight(image.get());
  const int pitch = iGetImagePitch(image.get());
  const unsigned char* bits = iGetImageBits(image.get());
  if (bits == nullptr || !acceptablePageSize(width, height)) return std::nullopt;

  PdfPage page;
  page.width = width;
  page.height = height;
  page.channels = type == KELVO_IMAGE_COLOR ? 3 : 1;
  // Output rows are packed with no padding, while source rows lie pitch bytes apart. For example,
  // a colour image 10 pixels wide gives 30-byte rows whatever the pitch.
  const size_t rowBytes = static_cast<size_t>(width) * page.channels;
  page.pixels.resize(rowBytes * height);
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = bits + static_cast<size_t>(y) * pitch;
    uint8_t* out = &page.pixels[rowBytes * y];
    if (type == KELVO_IMAGE_COLOR) {  // B, G, R to R, G, B
      for (int x = 0; x < width; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
      }
    } else {
      // Grey rows need no reordering, so width bytes are copied as they are.
      std::copy(in, in + width, out);
    }
  }
  // A negative resolution becomes 0, which the PDF writer's pagePoints reads as 72 dpi, one point
  // per pixel.
  page.xDpi = std::max(0, iGetImageXDPI(image.get()));
  page.yDpi = std::max(0, iGetImageYDPI(image.get()));
  return page;
}

}  // namespace kelvo
