// SPDX-License-Identifier: MIT
// FrameConverter: camera buffers (YUYV, MJPEG) to 24-bit BGR rows bottom-up.
#include "device/frame_converter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <immintrin.h>
#include <turbojpeg.h>

namespace kelvo {

namespace {

// Fixed-point BT.601 limited-range coefficients, scaled by 256.
struct YuvTables {
  // Each y entry carries +128 so that the final >> 8 rounds to nearest. With U = V = 128, Y = 235
  // gives (298·219 + 128) >> 8 = 255 and Y = 16 gives 0.
  int32_t y[256];
  int32_t rv[256];
  int32_t gu[256];
  int32_t gv[256];
  int32_t bu[256];
  uint8_t clamp[1024];  // index + 384, for sums in [-384, 640)

  YuvTables() {
    for (int i = 0; i < 256; ++i) {
      y[i] = 298 * (i - 16) + 128;
      rv[i] = 409 * (i - 128);
      gu[i] = -100 * (i - 128);
      gv[i] = -208 * (i - 128);
      bu[i] = 516 * (i - 128);
    }
    // After the shift, the sums lie between about −277 and 534. That is inside the table's [−384,
    // 640) range, so no lookup needs a bounds check.
    for (int i = 0; i < 1024; ++i) clamp[i] = uint8_t(std::clamp(i - 384, 0, 255));
  }
};

// Built on the first call only. Concurrent first calls still initialise the function-local static
// once.
const YuvTables& tables() {
  static const YuvTables t;
  return t;
}

}  // namespace

// JPEG and MJPG both give 2, but fourccOfFormatCode(2) returns MJPG only.
int32_t formatCodeOf(uint32_t fourcc) {
  if (fourcc == kFourccYuyv) return 1;
  if (fourcc == kFourccMjpg || fourcc == kFourccJpeg) return 2;
  return 0;
}

uint32_t fourccOfFormatCode(int32_t code) {
  return code == 1 ? kFourccYuyv : code == 2 ? kFourccMjpg : 0;
}

bool isConvertible(uint32_t fourcc) { return formatCodeOf(fourcc) != 0; }

namespace {

// Pixels [x, width) of one row, one pair at a time.
void yuyvRowScalar(const uint8_t* s, uint8_t* d, int32_t x, int32_t width) {
  const YuvTables& t = tables();
  // Offsetting the pointer by 384 lets negative sums index the table directly.
  const uint8_t* clamp = t.clamp + 384;
  s += size_t(x) * 2;
  d += size_t(x) * 3;
  // Each 4-byte group Y0 U Y1 V makes two pixels that share U and V. Blue uses U, red uses V, and
  // green uses both.
  for (; x + 1 < width; x += 2, s += 4, d += 6) {
    const int32_t y0 = t.y[s[0]], y1 = t.y[s[2]];
    const int32_t r = t.rv[s[3]], g = t.gu[s[1]] + t.gv[s[3]], b = t.bu[s[1]];
    d[0] = clamp[(y0 + b) >> 8];
    d[1] = clamp[(y0 + g) >> 8];
    d[2] = clamp[(y0 + r) >> 8];
    d[3] = clamp[(y1 + b) >> 8];
    d[4] = clamp[(y1 + g) >> 8];
    d[5] = clamp[(y1 + r) >> 8];
  }
  if (x < width) {  // odd width: the last pixel uses the pair's chroma
    const int32_t y0 = t.y[s[0]];
    d[0] = clamp[(y0 + t.bu[s[1]]) >> 8];
    // s[3] exists here because YUYV rows are packed to an even width.
    d[1] = clamp[(y0 + t.gu[s[1]] + t.gv[s[3]]) >> 8];
    d[2] = clamp[(y0 + t.rv[s[3]]) >> 8];
  }
}

// Sixteen pixels at a time in 16-bit lanes: (value << 7) * coefficient >> 15 with rounding is
// value * coefficient / 256, the scalar tables' fixed point.
__attribute__((target("avx2"))) int32_t yuyvRowAvx2(const uint8_t* s, uint8_t* d, int32_t width) {
  const __m256i lowBytes = _mm256_set1_epi16(0x00FF);
  const __m256i y16 = _mm256_set1_epi16(16), c128 = _mm256_set1_epi16(128);
  const __m256i kY = _mm256_set1_epi16(298), kRV = _mm256_set1_epi16(409);
  const __m256i kGU = _mm256_set1_epi16(100), kGV = _mm256_set1_epi16(208);
  const __m256i kBU = _mm256_set1_epi16(516);
  // Interleave eight B, G (one register: B0..B7 G0..G7) and R values into 24 bytes.
  const __m128i bgTo0 = _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5);
  const __m128i rTo0 = _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1);
  const __m128i bgTo1 = _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i rTo1 = _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1);
  int32_t x = 0;
  // Each pass loads 32 bytes (16 pixels) and stores 48. It runs only while 16 whole pixels remain,
  // so it never reads past the packed row. The returned x tells the scalar routine where to
  // resume.
  for (; x + 16 <= width; x += 16, s += 32, d += 48) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    // Y − 16 shifted left 7 is at most 239·128 = 30592, which fits a signed 16-bit lane.
    const __m256i yv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_and_si256(v, lowBytes), y16), 7);
    const __m256i uv = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_srli_epi16(v, 8), c128), 7);
    // Pattern 0xA0 copies words 0 and 2 (the U samples) of each four-word group across both
    // pixels, and 0xF5 does the same for words 1 and 3 (V).
    const __m256i u = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, 0xA0), 0xA0);
    const __m256i w = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(uv, 0xF5), 0xF5);
    const __m256i luma = _mm256_mulhrs_epi16(yv, kY);
    const __m256i r = _mm256_add_epi16(luma, _mm256_mulhrs_epi16(w, kRV));
    const __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(luma, _mm256_mulhrs_epi16(u, kGU)),
                                       _mm256_mulhrs_epi16(w, kGV));
    const __m256i b = _mm256_add_epi16(luma, _mm256_mulhrs_epi16(u, kBU));
    // packus saturates to 0–255, standing in for the clamp table. It packs within each 128-bit
    // half, so each half holds B0..B7 and G0..G7 of eight pixels.
    const __m256i bg = _mm256_packus_epi16(b, g);
    const __m256i rr = _mm256_packus_epi16(r, r);
    for (int lane = 0; lane < 2; ++lane) {
      const __m128i bgl = lane ? _mm256_extracti128_si256(bg, 1) : _mm256_castsi256_si128(bg);
      const __m128i rl = lane ? _mm256_extracti128_si256(rr, 1) : _mm256_castsi256_si128(rr);
      // Per half, out0 takes 16 bytes (pixels 0–4 and blue of pixel 5) and out1 takes the
      // remaining 8. That makes 24 bytes for eight pixels; shuffle index −1 yields zero, so the OR
      // merges the two sources.
      const __m128i out0 = _mm_or_si128(_mm_shuffle_epi8(bgl, bgTo0), _mm_shuffle_epi8(rl, rTo0));
      const __m128i out1 = _mm_or_si128(_mm_shuffle_epi8(bgl, bgTo1), _mm_shuffle_epi8(rl, rTo1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + lane * 24), out0);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + lane * 24 + 16), out1);
    }
  }
  return x;
}

bool haveAvx2() {
  // The CPU is queried once, on the first call.
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

}  // namespace

void yuyvToBgrBottomUp(const uint8_t* src, int32_t srcStride, int32_t width, int32_t height,
                       uint8_t* dst, int32_t dstStride) {
  const bool avx2 = haveAvx2();
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* s = src + size_t(row) * size_t(srcStride);
    // Source row r lands in destination row height − 1 − r. With height 480, source row 0 becomes
    // row 479.
    uint8_t* d = dst + size_t(height - 1 - row) * size_t(dstStride);
    // Without AVX2, done is 0 and the scalar routine converts the whole row.
    const int32_t done = avx2 ? yuyvRowAvx2(s, d, width) : 0;
    yuyvRowScalar(s, d, done, width);
  }
}

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() {
  // decoder_ exists only after the first MJPEG frame was converted.
  if (decoder_) tjDestroy(static_cast<tjhandle>(decoder_));
}

size_t FrameConverter::convert(uint32_t fourcc, const uint8_t* src, size_t length, int32_t width,
                               int32_t height, std::vector<uint8_t>& out, int32_t srcStride) {
  // The 32768 limit keeps width·24 in bgrStride within int32_t.
  if (!src || width <= 0 || height <= 0 || width > 32768 || height > 32768) return 0;
  const int32_t stride = bgrStride(width);
  const size_t frameBytes = size_t(stride) * size_t(height);
  // The buffer only grows, so repeated frames of one size reuse it.
  if (out.size() < frameBytes) out.resize(frameBytes);
  switch (formatCodeOf(fourcc)) {
    case 1: {
      // YUYV pairs: width rounded up to even, two bytes a pixel.
      const int32_t packed = ((width + 1) & ~1) * 2;
      // A srcStride of 0, or one smaller than the packed row, is replaced by the packed row size.
      if (srcStride < packed) srcStride = packed;
      // The last row needs no padding after it.
      if (length < size_t(srcStride) * size_t(height - 1) + size_t(packed)) return 0;
      yuyvToBgrBottomUp(src, srcStride, width, height, out.data(), stride);
      return frameBytes;
    }
    case 2:
      return convertMjpeg(src, length, width, height, out.data());
    default:
      return 0;
  }
}

size_t FrameConverter::convertMjpeg(const uint8_t* src, size_t length, int32_t width,
                                    int32_t height, uint8_t* dst) {
  // turbojpeg takes the length as unsigned long, so larger buffers cannot be passed.
  if (length < 4 || length > ULONG_MAX) return 0;
  if (!decoder_) {
    decoder_ = tjInitDecompress();
    if (!decoder_) return 0;
  }
  tjhandle tj = static_cast<tjhandle>(decoder_);
  int w = 0, h = 0, subsampling = 0, colorspace = 0;
  // The turbojpeg calls used here take a non-const buffer pointer.
  auto* jpeg = const_cast<unsigned char*>(src);
  if (tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(length), &w, &h, &subsampling,
                          &colorspace) != 0)
    return 0;
  // The stream must have exactly the requested size; nothing is scaled.
  if (w != width || h != height) return 0;
  const int stride = bgrStride(width);
  // The pitch is bgrStride(width), and TJFLAG_BOTTOMUP writes the last image row first, matching
  // the YUYV path's layout.
  if (tjDecompress2(tj, jpeg, static_cast<unsigned long>(length), dst, width, stride, height,
                    TJPF_BGR, TJFLAG_BOTTOMUP) != 0) {
    // Cameras often send harmless warnings (stray bytes before a marker); a frame that ends
    // early, though, is missing rows and is dropped.
    if (tjGetErrorCode(tj) != TJERR_WARNING) return 0;
    const char* message = tjGetErrorStr2(tj);
    // Matching without the first letter catches either capitalisation of "Premature". A missing
    // message also drops the frame.
    if (!message || std::strstr(message, "remature end")) return 0;
  }
  // Returns the same byte count as the YUYV path.
  return size_t(stride) * size_t(height);
}

}  // namespace kelvo
