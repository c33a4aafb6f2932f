// SPDX-License-Identifier: MIT
// The video encoders the recorder offers: libavcodec encoders that AVI files can carry.
#include "avi/encoder_catalog.h"

#include <cctype>

namespace kelvo {

namespace {

// Packs four characters little-endian, the first in the lowest byte, so "MJPG" puts 'M' in bits 0
// to 7 and 'G' in bits 24 to 31. The last byte is widened to uint32_t before its shift by 24 so
// that a byte of 128 or more does not overflow a signed int.
constexpr uint32_t fcc(const char (&s)[5]) {
  return static_cast<uint8_t>(s[0]) | (static_cast<uint8_t>(s[1]) << 8) |
         (static_cast<uint8_t>(s[2]) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

// kLossy marks encoders that take a quality setting; kInter also marks temporal (inter-frame)
// encoders, giving 0x0001 | 0x0004 = 0x0005.
constexpr uint32_t kLossy = kVidcfQuality;
constexpr uint32_t kInter = kVidcfQuality | kVidcfTemporal;

// Most useful first: the common lossy codecs, then the lossless ones, then older formats.
// H.264 runs without B-frames or look-ahead, so every frame comes out as it goes in.
constexpr EncoderEntry kCatalog[] = {
    {fcc("MJPG"), "mjpeg", AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUVJ420P, kLossy, 2, true, nullptr,
     false},
    {fcc("H264"), "libx264", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 0, true,
     "preset=veryfast:tune=zerolatency:crf=18", false, true},
    {fcc("FMP4"), "mpeg4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, true, nullptr, false},
    {fcc("XVID"), "libxvid", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr,
     false},
    {fcc("HFYU"), "huffyuv", AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, 0, 0, false, nullptr, true},
    {fcc("FFVH"), "ffvhuff", AV_PIX_FMT_RGB24, AV_PIX_FMT_GRAY8, 0, 0, false, nullptr, true},
    {fcc("FFV1"), "ffv1", AV_PIX_FMT_BGR0, AV_PIX_FMT_GRAY8, 0, 0, false, nullptr, true},
    {fcc("MAGY"), "magicyuv", AV_PIX_FMT_GBRP, AV_PIX_FMT_GRAY8, 0, 0, false, nullptr, true},
    {fcc("ULRG"), "utvideo", AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP, 0, 0, false, nullptr, true},
    {fcc("MJLS"), "jpegls", AV_PIX_FMT_BGR24, AV_PIX_FMT_GRAY8, 0, 0, false, nullptr, true},
    {fcc("LJPG"), "ljpeg", AV_PIX_FMT_BGR24, AV_PIX_FMT_BGR24, 0, 0, false, nullptr, true},
    {fcc("MPNG"), "png", AV_PIX_FMT_RGB24, AV_PIX_FMT_GRAY8, 0, 0, false, nullptr, true},
    {fcc("ZMBV"), "zmbv", AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0, kVidcfTemporal, 0, false, nullptr,
     true},
    {fcc("CVID"), "cinepak", AV_PIX_FMT_RGB24, AV_PIX_FMT_GRAY8, kInter, 0, false, nullptr, false},
    {fcc("DIV3"), "msmpeg4", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr,
     false},
    {fcc("MP42"), "msmpeg4v2", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr,
     false},
    {fcc("WMV2"), "wmv2", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr, false},
    {fcc("WMV1"), "wmv1", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr, false},
    {fcc("ASV2"), "asv2", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kLossy, 4, false, nullptr, false},
    {fcc("ASV1"), "asv1", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kLossy, 4, false, nullptr, false},
    {fcc("FLV1"), "flv", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr, false},
    {fcc("H263"), "h263", AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, kInter, 2, false, nullptr, false},
    {fcc("MSVC"), "msvideo1", AV_PIX_FMT_RGB555LE, AV_PIX_FMT_RGB555LE, kInter, 0, false, nullptr,
     false},
    {fcc("CLJR"), "cljr", AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV411P, kLossy, 0, false, nullptr, false},
};

// Uppercases each of the four bytes on its own with std::toupper, so fcc("h264") and fcc("H264")
// give the same value; digits and other bytes pass unchanged.
uint32_t upper(uint32_t code) {
  uint32_t out = 0;
  // Byte i sits at bit 8 * i, the same order fcc uses, so each byte returns to its own place.
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (code >> (8 * i)) & 0xFF;
    out |= static_cast<uint32_t>(std::toupper(static_cast<int>(c))) << (8 * i);
  }
  return out;
}

}  // namespace

// The span covers the static table, so it and any entry pointer taken from it stay valid for the
// whole run. Its order is the table's order.
std::span<const EncoderEntry> encoderCatalog() { return kCatalog; }

// A linear search in table order that returns the first entry whose code matches once both sides
// are uppercased, so "mjpg" finds the MJPG entry.
const EncoderEntry* findEncoder(uint32_t fourcc) {
  for (const EncoderEntry& e : kCatalog) {
    if (upper(e.fourcc) == upper(fourcc)) return &e;
  }
  // No entry matched, even without case.
  return nullptr;
}

}  // namespace kelvo
