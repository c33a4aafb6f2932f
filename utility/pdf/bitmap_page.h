// SPDX-License-Identifier: MIT
// Decodes a BMP or GIF file (its first frame) into a raster page through KelvoImage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf/pdf_page.h"

namespace kelvo {

// Nothing when KelvoImage cannot read the file.
std::optional<PdfPage> loadBitmapPage(std::span<const uint8_t> data);

}  // namespace kelvo
