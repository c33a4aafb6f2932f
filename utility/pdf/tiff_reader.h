// SPDX-License-Identifier: MIT
// Reads the pages of a TIFF file held in memory as raster pages.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "pdf/pdf_page.h"

typedef struct tiff TIFF;

namespace kelvo {

class TiffReader {
 public:
  // data must outlive the reader. Check isOpen() afterwards.
  explicit TiffReader(std::span<const uint8_t> data);
  ~TiffReader();
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  bool isOpen() const { return tiff_ != nullptr; }

  // Page index (0 is the first) decoded to 8-bit RGB, with alpha when the page has some.
  // Nothing when there is no such page or it cannot be decoded whole.
  std::optional<PdfPage> page(int index);

 private:
  std::span<const uint8_t> data_;
  uint64_t pos_ = 0;
  TIFF* tiff_ = nullptr;

  friend struct TiffStreamAccess;
};

}  // namespace kelvo
