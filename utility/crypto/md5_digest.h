// SPDX-License-Identifier: MIT
// MD5 message digest (RFC 1321).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelvo {

// Incremental MD5: update() any number of times, then finish() once. The working state is
// cleared by finish() and by the destructor.
class Md5Digest {
 public:
  static constexpr size_t kDigestSize = 16;

  Md5Digest();
  ~Md5Digest();

  Md5Digest(const Md5Digest&) = delete;
  Md5Digest& operator=(const Md5Digest&) = delete;

  void update(const unsigned char* data, size_t length);
  void finish(unsigned char* digest);

 private:
  void processBlock(const unsigned char* block);
  void clear();

  std::array<uint32_t, 4> state_;
  std::array<unsigned char, 64> buffer_{};
  uint64_t length_ = 0;  // message length in bytes so far
};

}  // namespace kelvo
