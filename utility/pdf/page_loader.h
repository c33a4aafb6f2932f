// SPDX-License-Identifier: MIT
// Turns the pages of one encoded image file into PDF pages, one at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "pdf/image_format.h"
#include "pdf/pdf_page.h"

namespace kelvo {

class TiffReader;

class PageLoader {
 public:
  // data must outlive the loader.
  PageLoader(std::span<const uint8_t> data, ImageFormat format);
  ~PageLoader();
  PageLoader(const PageLoader&) = delete;
  PageLoader& operator=(const PageLoader&) = delete;

  // Page index of the image (0 is the first). JPEG, PNG, BMP and GIF files have one page.
  // Nothing when there is no such page or it cannot be read.
  std::optional<PdfPage> load(int index);

 private:
  std::span<const uint8_t> data_;
  ImageFormat format_;
  std::unique_ptr<TiffReader> tiff_;  // opened at the first TIFF page asked for
};

}  // namespace kelvo
