// SPDX-License-Identifier: MIT
// Base64 text with the standard alphabet and "=" padding, no line breaks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvo {

// Length of the text for length input bytes: 4 x ceil(length / 3).
uint64_t base64EncodedSize(uint64_t length);

// Writes base64EncodedSize(length) characters; no terminator.
void base64Encode(const unsigned char* data, size_t length, char* output);

// Number of bytes that a text of length characters (a multiple of 4) decodes to, judged from
// its last two characters.
uint64_t base64DecodedSize(const char* text, size_t length);

// Decodes length characters (a positive multiple of 4) into base64DecodedSize(text, length)
// bytes. Characters outside the alphabet are not rejected: they count as value 0.
void base64Decode(const char* text, size_t length, unsigned char* output);

}  // namespace kelvo
