// SPDX-License-Identifier: MIT
// MD5 message digest (RFC 1321).
#include "crypto/md5_digest.h"

#include <bit>
#include <cstring>

namespace kelvo {

namespace {

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Left-rotation amounts, four per round.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// These are the four chaining words that RFC 1321 starts every message from.
constexpr std::array<uint32_t, 4> kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// The writes are volatile so the compiler cannot drop the zeroing of memory that is about to go
// out of use.
void wipe(void* data, size_t size) {
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

Md5Digest::Md5Digest() : state_(kInitialState) {}

Md5Digest::~Md5Digest() { clear(); }

// Afterwards the state is zero and not kInitialState, so an object serves one message only and a
// new Md5Digest is needed for the next.
void Md5Digest::clear() {
  wipe(state_.data(), sizeof(state_));
  wipe(buffer_.data(), sizeof(buffer_));
  length_ = 0;
}

void Md5Digest::update(const unsigned char* data, size_t length) {
  // used is the number of bytes buffered by earlier calls. length_ grows before the early return
  // below, so the total stays right even when nothing is processed.
  size_t used = size_t(length_ % 64);
  length_ += length;
  if (used != 0) {
    size_t take = std::min(length, 64 - used);
    std::memcpy(buffer_.data() + used, data, take);
    data += take;
    length -= take;
    // Still short of a block, so the bytes stay buffered. For example, 10 buffered bytes plus 20
    // new ones leave 30.
    if (used + take < 64) return;
    processBlock(buffer_.data());
  }
  // Whole blocks are hashed straight from the caller's data without copying.
  for (; length >= 64; data += 64, length -= 64) processBlock(data);
  // The remainder, under 64 bytes, goes to the start of the buffer, which is empty here because
  // the partial block above was either processed or absent.
  if (length != 0) std::memcpy(buffer_.data(), data, length);
}

void Md5Digest::finish(unsigned char* digest) {
  // The bit count is taken before padding, because the padding calls to update also grow length_.
  const uint64_t bits = length_ * 8;
  // The first byte is 0x80, a single 1 bit, and the rest are zero. The longest pad is 64 bytes
  // (when used is 56), which fits in 72.
  unsigned char padding[72] = {0x80};
  size_t used = size_t(length_ % 64);
  // The pad brings the length to 56 modulo 64, leaving 8 bytes for the bit count. For example,
  // used 60 takes 60 bytes (120 ≡ 56), and used 0 takes 56.
  size_t padLength = used < 56 ? 56 - used : 120 - used;
  update(padding, padLength);
  unsigned char lengthBytes[8];
  for (int i = 0; i < 8; ++i) lengthBytes[i] = uint8_t(bits >> (8 * i));
  // The eight length bytes complete the last block exactly, so nothing is left in the buffer.
  update(lengthBytes, 8);
  for (int i = 0; i < 4; ++i) {
    // The digest is the four state words, each written little-endian, A first.
    for (int b = 0; b < 4; ++b) digest[4 * i + b] = uint8_t(state_[i] >> (8 * b));
  }
  clear();
}

void Md5Digest::processBlock(const unsigned char* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Message words are read little-endian, as RFC 1321 defines.
    x[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
           uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24;
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int step = 0; step < 64; ++step) {
    const int round = step / 16;
    uint32_t f;
    int index;
    // Each of the four rounds of 16 steps has its own boolean function and order of message words.
    // For example, step 17 in round 1 reads x[(5 × 17 + 1) % 16] = x[6].
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        index = step;
        break;
      case 1:
        f = (d & b) | (~d & c);
        index = (5 * step + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        index = (3 * step + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        index = (7 * step) % 16;
        break;
    }
    // The new b comes from the sum rotated by the round's shift for this step. The other registers
    // then move along: a takes d, d takes c and c takes b.
    uint32_t next = b + std::rotl(a + f + kSine[step] + x[index], kShifts[round][step % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding the block's result onto the chaining words makes each block's output depend on every
  // earlier block.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  // Zeroes the message words copied onto the stack before they go out of scope.
  wipe(x, sizeof(x));
}

}  // namespace kelvo
