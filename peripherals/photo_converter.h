// SPDX-License-Identifier: MIT
// The card photo: from the card's compressed photo block to an image, via temporary files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kelvo/image.h"
#include "reader_api.h"

namespace kelvo {

// Writes the photo block to a temporary .wlt file, has the photo library turn it into a .bmp
// beside it, loads that as a colour image and whitens its nearly white background. Both
// temporary files are gone afterwards whatever happened. Null when there are no bytes or any
// step fails.
KelvoImage* convertPhoto(reader::GetBmpFn getBmp, const uint8_t* bytes, size_t length);

// Makes nearly white pixels (every byte above 240) pure white, in place, for 24-bit colour and
// 8-bit grey images; other images are left alone.
void whitenBackground(KelvoImage* image);

}  // namespace kelvo
