// SPDX-License-Identifier: MIT
// Decodes a PNG file into a raster page with the resolution of its pHYs chunk.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pdf/pdf_page.h"

namespace kelvo {

// The pixels stay exactly as stored (8-bit samples; transparency kept as alpha). Nothing for a
// file that cannot be decoded whole.
std::optional<PdfPage> loadPngPage(std::span<const uint8_t> data);

// The resolution of a PNG file's pHYs chunk in dots per inch; false when it has none in metres.
bool pngResolution(std::span<const uint8_t> data, double& xDpi, double& yDpi);

}  // namespace kelvo
