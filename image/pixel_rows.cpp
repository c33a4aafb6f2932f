// SPDX-License-Identifier: MIT
// Row kernels of the geometry code. Reversing BGR rows uses SSSE3 byte shuffles where the
// processor has them (every x86-64 processor of the last fifteen years), plain code elsewhere.
#include "image/pixel_rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KELVO_HAVE_X86 1
#endif

namespace kelvo::image {

namespace {

void reverseRowPlain(const uint8_t* src, uint8_t* dst, int pixels, int channels) {
  if (channels == 3) {
    const uint8_t* s = src + 3 * (pixels - 1);
    for (int x = 0; x < pixels; ++x, s -= 3, dst += 3) {
      dst[0] = s[0];
      dst[1] = s[1];
      dst[2] = s[2];
    }
  } else {
    for (int x = 0; x < pixels; ++x) dst[x] = src[pixels - 1 - x];
  }
}

#ifdef KELVO_HAVE_X86

// Shuffle masks for 16 BGR pixels (48 bytes in three registers): output register k takes from
// input register m the bytes mask[k][m] names (0x80 = none).
struct BgrMasks {
  alignas(16) uint8_t mask[3][3][16];
};

constexpr BgrMasks makeBgrMasks() {
  BgrMasks m{};
  for (int k = 0; k < 3; ++k) {
    for (int in = 0; in < 3; ++in) {
      for (int t = 0; t < 16; ++t) {
        const int j = 16 * k + t;            // output byte
        const int b = 3 * (15 - j / 3) + j % 3;  // source byte
        m.mask[k][in][t] = static_cast<uint8_t>(b / 16 == in ? b % 16 : 0x80);
      }
    }
  }
  return m;
}

constexpr BgrMasks kBgrMasks = makeBgrMasks();

// Reads backwards through the source and writes forwards through the destination.
__attribute__((target("ssse3"))) void reverseRowSsse3Backward(const uint8_t* src, uint8_t* dst,
                                                               int pixels, int channels) {
  int done = 0;
  if (channels == 3) {
    __m128i masks[3][3];
    for (int k = 0; k < 3; ++k)
      for (int m = 0; m < 3; ++m)
        masks[k][m] = _mm_load_si128(reinterpret_cast<const __m128i*>(kBgrMasks.mask[k][m]));
    for (; done + 16 <= pixels; done += 16) {
      const uint8_t* block = src + 3 * (pixels - done - 16);
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
      const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32));
      uint8_t* out = dst + 3 * done;
      for (int k = 0; k < 3; ++k) {
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a0, masks[k][0]), _mm_shuffle_epi8(a1, masks[k][1])),
            _mm_shuffle_epi8(a2, masks[k][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
      }
    }
  } else {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (; done + 16 <= pixels; done += 16) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + pixels - done - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), _mm_shuffle_epi8(v, reverse));
    }
  }
  // The first pixels of the source (fewer than 16) end the destination row.
  reverseRowPlain(src, dst + channels * done, pixels - done, channels);
}

// Either direction moves the same bytes; which is faster depends on where source and
// destination rows lie relative to each other (same row of two equally aligned images, or
// opposite rows), as measured on 5 MP frames.
__attribute__((target("ssse3"))) void reverseRowSsse3(const uint8_t* src, uint8_t* dst,
                                                       int pixels, int channels,
                                                       bool readForward) {
  if (!readForward) {
    reverseRowSsse3Backward(src, dst, pixels, channels);
    return;
  }
  int done = 0;
  if (channels == 3) {
    __m128i masks[3][3];
    for (int k = 0; k < 3; ++k)
      for (int m = 0; m < 3; ++m)
        masks[k][m] = _mm_load_si128(reinterpret_cast<const __m128i*>(kBgrMasks.mask[k][m]));
    // Reads go forwards through the source and writes backwards through the destination.
    for (; done + 16 <= pixels; done += 16) {
      const uint8_t* block = src + 3 * done;
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
      const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32));
      uint8_t* out = dst + 3 * (pixels - done - 16);
      for (int k = 0; k < 3; ++k) {
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(a0, masks[k][0]), _mm_shuffle_epi8(a1, masks[k][1])),
            _mm_shuffle_epi8(a2, masks[k][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * k), v);
      }
    }
  } else {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (; done + 16 <= pixels; done += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + pixels - done - 16),
                       _mm_shuffle_epi8(v, reverse));
    }
  }
  // The last pixels of the source (fewer than 16) begin the destination row.
  reverseRowPlain(src + channels * done, dst, pixels - done, channels);
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");

#endif

}  // namespace

void reverseRow(const uint8_t* src, uint8_t* dst, int pixels, int channels, bool readForward) {
#ifdef KELVO_HAVE_X86
  if (kHasSsse3) {
    reverseRowSsse3(src, dst, pixels, channels, readForward);
    return;
  }
#endif
  reverseRowPlain(src, dst, pixels, channels);
}

void mirrorRows(const cv::Mat& in, cv::Mat& out, bool half) {
  const int rows = in.rows, pixels = in.cols, cn = in.channels();
  const size_t rowBytes = static_cast<size_t>(pixels) * cn;
  if (in.data != out.data) {
    for (int y = 0; y < rows; ++y) {
      reverseRow(in.ptr<uint8_t>(half ? rows - 1 - y : y), out.ptr<uint8_t>(y), pixels, cn, !half);
    }
    return;
  }
  std::vector<uint8_t> temp(rowBytes);
  if (!half) {
    for (int y = 0; y < rows; ++y) {
      reverseRow(out.ptr<uint8_t>(y), temp.data(), pixels, cn, true);
      std::memcpy(out.ptr<uint8_t>(y), temp.data(), rowBytes);
    }
    return;
  }
  for (int top = 0, bottom = rows - 1; top <= bottom; ++top, --bottom) {
    reverseRow(out.ptr<uint8_t>(top), temp.data(), pixels, cn, true);
    if (top != bottom) {
      reverseRow(out.ptr<uint8_t>(bottom), out.ptr<uint8_t>(top), pixels, cn, true);
    }
    std::memcpy(out.ptr<uint8_t>(bottom), temp.data(), rowBytes);
  }
}

namespace {

// Copies one pixel of N bytes.
template <int N>
inline void copyPixel(uint8_t* dst, const uint8_t* src) {
  if constexpr (N == 3) {
    std::memcpy(dst, src, 2);
    dst[2] = src[2];
  } else {
    *dst = *src;
  }
}

// One destination pixel of a quarter turn.
template <int N>
inline void turnPixel(const cv::Mat& in, cv::Mat& out, int x, int y, bool left) {
  const int sx = left ? in.cols - 1 - y : y;
  const int sy = left ? x : in.rows - 1 - x;
  copyPixel<N>(out.ptr<uint8_t>(y) + static_cast<size_t>(x) * N,
               in.ptr<uint8_t>(sy) + static_cast<size_t>(sx) * N);
}

#ifdef KELVO_HAVE_X86

// Turns 4 x 4 BGR pixels: rows[i] points at four source pixels (12 bytes; 16 are read, so 4
// more must lie inside the row), written as four destination rows of four pixels. For a left
// turn destination row j is source column 3 - j; for a right turn the rows come bottom first
// and destination row j is source column j.
__attribute__((target("ssse3"), always_inline)) inline void turnBlockBgr(
    const uint8_t* const rows[4], uint8_t* const out[4], bool left) {
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -128, 3, 4, 5, -128, 6, 7, 8, -128, 9, 10, 11, -128);
  const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -128, -128, -128, -128);
  const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[0])), widen);
  const __m128i r1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[1])), widen);
  const __m128i r2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2])), widen);
  const __m128i r3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[3])), widen);
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  const __m128i c[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                        _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
  for (int j = 0; j < 4; ++j) {
    const __m128i v = _mm_shuffle_epi8(left ? c[3 - j] : c[j], narrow);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out[j]), v);
    const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    std::memcpy(out[j] + 8, &tail, 4);
  }
}

// A run of 4 destination rows (y .. y+3) from column x0 to x1 (a multiple of 4 apart).
__attribute__((target("ssse3"))) void turnRowsBgr(const cv::Mat& in, cv::Mat& out, int y, int x0,
                                                   int x1, bool left) {
  const size_t step = in.step[0];
  uint8_t* dst[4];
  for (int j = 0; j < 4; ++j) dst[j] = out.ptr<uint8_t>(y + j) + 3 * static_cast<size_t>(x0);
  if (left) {
    // Source rows x0.. downwards, columns inW-4-y .. inW-1-y.
    const uint8_t* src = in.ptr<uint8_t>(x0) + 3 * static_cast<size_t>(in.cols - 4 - y);
    for (int x = x0; x < x1; x += 4) {
      const uint8_t* rows[4] = {src, src + step, src + 2 * step, src + 3 * step};
      turnBlockBgr(rows, dst, true);
      src += 4 * step;
      for (auto& d : dst) d += 12;
    }
  } else {
    // Source rows inH-1-x0 .. upwards, columns y .. y+3.
    const uint8_t* src = in.ptr<uint8_t>(in.rows - 1 - x0) + 3 * static_cast<size_t>(y);
    for (int x = x0; x < x1; x += 4) {
      const uint8_t* rows[4] = {src, src - step, src - 2 * step, src - 3 * step};
      turnBlockBgr(rows, dst, false);
      src -= 4 * step;
      for (auto& d : dst) d += 12;
    }
  }
}

#endif

// Destination rows are written in tiles, so the source columns read for a tile stay in the
// cache. BGR blocks of 4 x 4 go through the SIMD transpose where the processor has it.
template <int N>
void quarterTurnOf(const cv::Mat& in, cv::Mat& out, bool left) {
  // Measured on 5 MP frames: 512 beats both smaller tiles and whole rows.
  constexpr int kTile = 512;
#ifdef KELVO_HAVE_X86
  const int block = N == 3 && kHasSsse3 ? 4 : 0;
#else
  const int block = 0;
#endif
  for (int ty = 0; ty < out.rows; ty += kTile) {
    const int yEnd = std::min(ty + kTile, out.rows);
    for (int tx = 0; tx < out.cols; tx += kTile) {
      const int xEnd = std::min(tx + kTile, out.cols);
      const int xBlockEnd = block == 0 ? tx : tx + (xEnd - tx) / block * block;
      int y = ty;
      for (; block != 0 && y + block <= yEnd; y += block) {
        // The wide loads read up to 8 bytes past the block in its source row: blocks whose
        // source columns end within three pixels of the row's end are done pixel by pixel.
        const int lastSourceColumn = left ? in.cols - 1 - y : y + block - 1;
        const bool safe = lastSourceColumn + 3 < in.cols;
#ifdef KELVO_HAVE_X86
        if (safe) turnRowsBgr(in, out, y, tx, xBlockEnd, left);
#endif
        for (int yy = y; yy < y + block; ++yy)
          for (int x = safe ? xBlockEnd : tx; x < xEnd; ++x) turnPixel<N>(in, out, x, yy, left);
      }
      for (; y < yEnd; ++y)
        for (int x = tx; x < xEnd; ++x) turnPixel<N>(in, out, x, y, left);
    }
  }
}

}  // namespace

void quarterTurn(const cv::Mat& in, cv::Mat& out, bool left) {
  if (in.channels() == 3) {
    quarterTurnOf<3>(in, out, left);
  } else {
    quarterTurnOf<1>(in, out, left);
  }
}

}  // namespace kelvo::image
