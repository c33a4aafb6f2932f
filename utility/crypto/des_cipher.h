// SPDX-License-Identifier: MIT
// The kit's DES variant: key schedule and ECB block transform on 8-byte blocks.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvo {

// DES with the kit's two differences from the classic cipher: the 64 bits of a key or block are
// numbered from the least significant bit of byte 0 (bit 1) to the most significant bit of byte 7
// (bit 64), and the 36th entry of permuted choice 2 takes bit 47 of C||D instead of bit 48.
// Blocks are independent (electronic code book). Ciphertexts are only readable by this variant.
class DesCipher {
 public:
  static constexpr size_t kBlockSize = 8;

  // Derives the sixteen round keys from the 8-byte key.
  explicit DesCipher(const unsigned char* key);
  ~DesCipher();

  DesCipher(const DesCipher&) = delete;
  DesCipher& operator=(const DesCipher&) = delete;

  // Transforms length bytes (a multiple of kBlockSize) in place, block by block.
  void encrypt(unsigned char* data, size_t length) const;
  void decrypt(unsigned char* data, size_t length) const;

 private:
  // One round key: eight 6-bit groups, one per S-box, first key bit most significant.
  using RoundKey = std::array<uint8_t, 8>;

  void transform(unsigned char* block, bool decrypting) const;

  std::array<RoundKey, 16> roundKeys_{};
};

}  // namespace kelvo
