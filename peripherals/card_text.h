// SPDX-License-Identifier: MIT
// Decoding of the card's 256-byte text block into an IdCardRecord.
#pragma once

#include <cstdint>
#include <string_view>

#include "kelvo/peripherals.h"

namespace kelvo {

// Name of the nation with this numeric code; empty for a code without a name.
std::u16string_view nationName(int code);

// The numeric value of a nation code as the card writes it: leading spaces and zeros allowed,
// digits up to the first other character; 0 when it holds no number.
int nationCodeValue(std::u16string_view code);

// Zeroes the record's text fields and fills them from the text block (256 bytes, UTF-16LE,
// fields padded with spaces). The image handles are left alone.
void decodeCardText(const uint8_t* block, IdCardRecord& record);

}  // namespace kelvo
