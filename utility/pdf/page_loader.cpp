// SPDX-License-Identifier: MIT
// Turns the pages of one encoded image file into PDF pages, one at a time.
#include "pdf/page_loader.h"

#include <new>

#include "pdf/jpeg_header.h"
#include "pdf/png_page.h"
#include "pdf/tiff_reader.h"
#ifdef KELVO_UTILITY_WITH_IMAGE
#include "pdf/bitmap_page.h"
#endif

namespace kelvo {

PageLoader::PageLoader(std::span<const uint8_t> data, ImageFormat format)
    : data_(data), format_(format) {}

PageLoader::~PageLoader() = default;

std::optional<PdfPage> PageLoader::load(int index) {
  try {
    if (format_ == ImageFormat::Tiff) {
      if (!tiff_) tiff_ = std::make_unique<TiffReader>(data_);
      return tiff_->isOpen() ? tiff_->page(index) : std::nullopt;
    }
    if (index != 0) return std::nullopt;
    switch (format_) {
      case ImageFormat::Jpeg: {
        const std::optional<JpegHeader> header = parseJpegHeader(data_);
        if (!header || !jpegTablesReadable(data_, *header)) return std::nullopt;
        PdfPage page;
        page.width = header->width;
        page.height = header->height;
        page.xDpi = header->xDpi;
        page.yDpi = header->yDpi;
        page.jpegComponents = header->components;
        page.jpegInvertedCmyk = header->components == 4 && header->adobe;
        page.jpeg.assign(data_.begin(), data_.end());
        return page;
      }
      case ImageFormat::Png:
        return loadPngPage(data_);
#ifdef KELVO_UTILITY_WITH_IMAGE
      case ImageFormat::Bmp:
      case ImageFormat::Gif:
        return loadBitmapPage(data_);
#endif
      default:
        return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // a page too large for memory is a page that cannot be read
  }
}

}  // namespace kelvo
