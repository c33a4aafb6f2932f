// SPDX-License-Identifier: MIT
// Base64 text with the standard alphabet and "=" padding, no line breaks.
#include "crypto/base64_codec.h"

#include <array>

namespace kelvo {

namespace {

// Position in the string is the 6-bit value; for example index 26 is 'a'.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds the reverse lookup at compile time. Bytes outside the alphabet, '=' included, keep the
// zero from value initialization, which is why base64Decode reads them as 0.
constexpr std::array<uint8_t, 256> makeValues() {
  std::array<uint8_t, 256> values{};
  for (int i = 0; i < 64; ++i) values[uint8_t(kAlphabet[i])] = uint8_t(i);
  return values;
}

constexpr std::array<uint8_t, 256> kValues = makeValues();

// The cast through uint8_t keeps a negative char inside 0..255, so it cannot index before the
// table.
uint8_t value(char c) { return kValues[uint8_t(c)]; }

}  // namespace

// For example, 5 bytes give 4 × 1 + 4 = 8 characters.
uint64_t base64EncodedSize(uint64_t length) { return 4 * (length / 3) + (length % 3 ? 4 : 0); }

void base64Encode(const unsigned char* data, size_t length, char* output) {
  size_t i = 0;
  // Each full group of three bytes gives four 6-bit indexes: "Man" (0x4D 0x61 0x6E) gives 19, 22,
  // 5, 46, that is "TWFu".
  for (; i + 3 <= length; i += 3) {
    const uint8_t b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    *output++ = kAlphabet[b0 >> 2];
    *output++ = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
    *output++ = kAlphabet[(b1 & 15) << 2 | b2 >> 6];
    *output++ = kAlphabet[b2 & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=". The unused low bits are zero.
  if (length - i == 1) {
    const uint8_t b0 = data[i];
    *output++ = kAlphabet[b0 >> 2];
    *output++ = kAlphabet[(b0 & 3) << 4];
    *output++ = '=';
    *output++ = '=';
  } else if (length - i == 2) {
    const uint8_t b0 = data[i], b1 = data[i + 1];
    *output++ = kAlphabet[b0 >> 2];
    *output++ = kAlphabet[(b0 & 3) << 4 | b1 >> 4];
    *output++ = kAlphabet[(b1 & 15) << 2];
    *output++ = '=';
  }
}

uint64_t base64DecodedSize(const char* text, size_t length) {
  uint64_t size = uint64_t(length / 4) * 3;
  // For example, "TWE=" gives 3 − 1 = 2 bytes, and an 8-character text ending in "==" gives 6 − 2
  // = 4 bytes.
  if (length >= 2 && text[length - 1] == '=') size -= text[length - 2] == '=' ? 2 : 1;
  return size;
}

void base64Decode(const char* text, size_t length, unsigned char* output) {
  const size_t groups = length / 4;
  for (size_t g = 0; g < groups; ++g) {
    const char* c = text + 4 * g;
    const uint8_t v0 = value(c[0]), v1 = value(c[1]), v2 = value(c[2]), v3 = value(c[3]);
    const uint8_t b0 = uint8_t(v0 << 2 | v1 >> 4);
    const uint8_t b1 = uint8_t(v1 << 4 | v2 >> 2);
    const uint8_t b2 = uint8_t(v2 << 6 | v3);
    *output++ = b0;
    // Only the final group can hold padding, so every earlier group writes all three bytes.
    if (g + 1 < groups) {
      *output++ = b1;
      *output++ = b2;
      continue;
    }
    // The last group: its padding decides how many bytes it gives.
    if (!(c[2] == '=' && c[3] == '=')) *output++ = b1;
    if (c[3] != '=') *output++ = b2;
  }
}

}  // namespace kelvo
