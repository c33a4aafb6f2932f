// SPDX-License-Identifier: MIT
// The kit's DES variant: key schedule and ECB block transform on 8-byte blocks.
#include "crypto/des_cipher.h"

#include <bit>
#include <cstring>

namespace kelvo {

namespace {

// Bit numbers in the tables are 1-based, as the cipher's tables are usually written.

// clang-format off
constexpr uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10,  2,
    60, 52, 44, 36, 28, 20, 12,  4,
    62, 54, 46, 38, 30, 22, 14,  6,
    64, 56, 48, 40, 32, 24, 16,  8,
    57, 49, 41, 33, 25, 17,  9,  1,
    59, 51, 43, 35, 27, 19, 11,  3,
    61, 53, 45, 37, 29, 21, 13,  5,
    63, 55, 47, 39, 31, 23, 15,  7};

constexpr uint8_t kFinalPermutation[64] = {
    40,  8, 48, 16, 56, 24, 64, 32,
    39,  7, 47, 15, 55, 23, 63, 31,
    38,  6, 46, 14, 54, 22, 62, 30,
    37,  5, 45, 13, 53, 21, 61, 29,
    36,  4, 44, 12, 52, 20, 60, 28,
    35,  3, 43, 11, 51, 19, 59, 27,
    34,  2, 42, 10, 50, 18, 58, 26,
    33,  1, 41,  9, 49, 17, 57, 25};

constexpr uint8_t kPermutationP[32] = {
    16,  7, 20, 21,
    29, 12, 28, 17,
     1, 15, 23, 26,
     5, 18, 31, 10,
     2,  8, 24, 14,
    32, 27,  3,  9,
    19, 13, 30,  6,
    22, 11,  4, 25};

constexpr uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17,  9,
     1, 58, 50, 42, 34, 26, 18,
    10,  2, 59, 51, 43, 35, 27,
    19, 11,  3, 60, 52, 44, 36,
    63, 55, 47, 39, 31, 23, 15,
     7, 62, 54, 46, 38, 30, 22,
    14,  6, 61, 53, 45, 37, 29,
    21, 13,  5, 28, 20, 12,  4};

// Permuted choice 2 of the kit: entry 36 (sixth row, last column) is 47 where the classic
// table has 48.
constexpr uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24,  1,  5,
     3, 28, 15,  6, 21, 10,
    23, 19, 12,  4, 26,  8,
    16,  7, 27, 20, 13,  2,
    41, 52, 31, 37, 47, 55,
    30, 40, 51, 45, 33, 47,
    44, 49, 39, 56, 34, 53,
    46, 42, 50, 36, 29, 32};

constexpr uint8_t kKeyShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Eight S-boxes of four rows of sixteen.
constexpr uint8_t kSBoxes[8][64] = {
    {
      14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
       0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
       4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
      15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13},
    {
      15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
       3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
       0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
      13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9},
    {
      10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
      13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
      13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
       1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12},
    {
       7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
      13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
      10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
       3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14},
    {
       2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
      14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
       4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
      11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3},
    {
      12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
      10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
       9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
       4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13},
    {
       4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
      13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
       1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
       6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12},
    {
      13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
       1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
       7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
       2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11}};
// clang-format on

// Lookup tables built once from the permutations above.
//
// Inside the transform the block between the two permutations is a 64-bit value with bit 1 as
// its most significant bit (so the left half is its upper 32 bits). Outside, the 8 bytes read
// little-endian give a 64-bit value whose bit k - 1 is the block's bit k, which is exactly the
// kit's numbering (bit 1 is the value-1 bit of byte 0).
struct Tables {
  // Initial permutation: contribution of byte j of the block with value v.
  uint64_t initial[8][256];
  // Inverse initial permutation: contribution of the j-th byte (from the top) of the
  // pre-output value, as a little-endian block value.
  uint64_t final[8][256];
  // S-box s followed by the permutation P, for each 6-bit input.
  uint32_t sp[8][64];

  Tables() {
    for (int j = 0; j < 8; ++j) {
      for (int v = 0; v < 256; ++v) {
        uint64_t in = 0;
        uint64_t out = 0;
        for (int i = 0; i < 64; ++i) {
          // Initial permutation: output bit i + 1 (MSB-first) is input bit kInitialPermutation[i].
          int src = kInitialPermutation[i] - 1;
          if (src / 8 == j && ((v >> (src % 8)) & 1)) in |= uint64_t{1} << (63 - i);
          // Final permutation: output bit i + 1 (little-endian position i) is pre-output bit
          // kFinalPermutation[i], which lies in byte (bit - 1) / 8 from the top, MSB first.
          int pre = kFinalPermutation[i] - 1;
          if (pre / 8 == j && ((v >> (7 - pre % 8)) & 1)) out |= uint64_t{1} << i;
        }
        initial[j][v] = in;
        final[j][v] = out;
      }
    }
    for (int s = 0; s < 8; ++s) {
      for (int b = 0; b < 64; ++b) {
        int row = ((b >> 4) & 2) | (b & 1);
        int column = (b >> 1) & 15;
        // S-box output goes to bits 4s + 1 ... 4s + 4 of the 32-bit value, MSB first.
        uint32_t sOut = uint32_t(kSBoxes[s][row * 16 + column]) << (28 - 4 * s);
        uint32_t pOut = 0;
        for (int i = 0; i < 32; ++i) {
          if ((sOut >> (32 - kPermutationP[i])) & 1) pOut |= uint32_t{1} << (31 - i);
        }
        sp[s][b] = pOut;
      }
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

uint64_t loadLittleEndian(const unsigned char* bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

void storeLittleEndian(uint64_t value, unsigned char* bytes) {
  for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
}

// Cipher function f(R, K): expansion, key mixing, S-boxes and P.
uint32_t feistel(const Tables& t, uint32_t right, const std::array<uint8_t, 8>& key) {
  uint32_t result = 0;
  for (int s = 0; s < 8; ++s) {
    // The expansion's group s is bits 4s ... 4s + 5 of R (bit 0 meaning bit 32, bit 33 bit 1):
    // rotating left by 4s - 1 brings bit 4s to the top.
    uint32_t group = (std::rotl(right, (4 * s + 31) % 32) >> 26) & 63;
    result |= t.sp[s][group ^ key[s]];
  }
  return result;
}

}  // namespace

DesCipher::DesCipher(const unsigned char* key) {
  const uint64_t k = loadLittleEndian(key);
  // C and D: 28 bits each, bit 1 most significant.
  uint32_t c = 0;
  uint32_t d = 0;
  for (int i = 0; i < 28; ++i) {
    c = (c << 1) | uint32_t((k >> (kPermutedChoice1[i] - 1)) & 1);
    d = (d << 1) | uint32_t((k >> (kPermutedChoice1[28 + i] - 1)) & 1);
  }
  for (int round = 0; round < 16; ++round) {
    for (int n = 0; n < kKeyShifts[round]; ++n) {
      c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
      d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
    }
    const uint64_t cd = (uint64_t{c} << 28) | d;  // bit 1 of C||D is bit 55
    RoundKey& roundKey = roundKeys_[round];
    for (int i = 0; i < 48; ++i) {
      uint8_t bit = uint8_t((cd >> (56 - kPermutedChoice2[i])) & 1);
      roundKey[i / 6] = uint8_t((roundKey[i / 6] << 1) | bit);
    }
  }
}

DesCipher::~DesCipher() {
  // The round keys are key material: do not leave them in freed memory.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(roundKeys_.data());
  for (size_t i = 0; i < sizeof(roundKeys_); ++i) p[i] = 0;
}

void DesCipher::encrypt(unsigned char* data, size_t length) const {
  for (size_t offset = 0; offset + kBlockSize <= length; offset += kBlockSize) {
    transform(data + offset, false);
  }
}

void DesCipher::decrypt(unsigned char* data, size_t length) const {
  for (size_t offset = 0; offset + kBlockSize <= length; offset += kBlockSize) {
    transform(data + offset, true);
  }
}

void DesCipher::transform(unsigned char* block, bool decrypting) const {
  const Tables& t = tables();
  uint64_t permuted = 0;
  for (int j = 0; j < 8; ++j) permuted |= t.initial[j][block[j]];
  uint32_t left = uint32_t(permuted >> 32);
  uint32_t right = uint32_t(permuted);
  for (int round = 0; round < 16; ++round) {
    const RoundKey& key = roundKeys_[decrypting ? 15 - round : round];
    uint32_t next = left ^ feistel(t, right, key);
    left = right;
    right = next;
  }
  // The last round's halves are not exchanged: the pre-output is R16 L16.
  const uint64_t preOutput = (uint64_t{right} << 32) | left;
  uint64_t out = 0;
  for (int j = 0; j < 8; ++j) out |= t.final[j][(preOutput >> (56 - 8 * j)) & 0xFF];
  storeLittleEndian(out, block);
}

}  // namespace kelvo
