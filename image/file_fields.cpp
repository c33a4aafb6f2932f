// SPDX-License-Identifier: MIT
// Resolution fields of JPEG (JFIF, Exif), PNG (pHYs), TIFF and BMP files; format sniffing.
#include "image/file_fields.h"

#include <array>
#include <cmath>
#include <cstring>

#include "kelvo/image.h"

namespace kelvo::image {

namespace {

// Big- and little-endian byte access, with no bounds check of their own.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint32_t le32(const uint8_t* p) {
  return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Dots per inch from a density in the given unit, rounded; 0 for implausible values.
int toDpi(double value, double unitsPerInch) {
  // !(dpi >= 1) also rejects NaN, and the upper bound is what a 16-bit JFIF field holds. Example:
  // 118 per centimetre times 2.54 is 299.72, returned as 300.
  const double dpi = value * unitsPerInch;
  if (!(dpi >= 1.0) || dpi > 65535.0) return 0;
  return static_cast<int>(std::lround(dpi));
}

// Example: 300 / 0.0254 = 11811.02, stored as 11811.
uint32_t toPerMetre(int dpi) { return static_cast<uint32_t>(std::lround(dpi / 0.0254)); }

// A TIFF structure (a TIFF file or an Exif block): reads XResolution, YResolution and
// ResolutionUnit of the first IFD. Every offset is checked against the block.
Resolution readTiffResolution(std::span<const uint8_t> tiff) {
  Resolution none;
  if (tiff.size() < 8) return none;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return none;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? uint32_t{tiff[at]} | uint32_t{tiff[at + 1]} << 8 : be16(&tiff[at]);
  };
  auto u32 = [&](size_t at) -> uint32_t { return little ? le32(&tiff[at]) : be32(&tiff[at]); };
  const uint32_t ifd = u32(4);
  // The checks are written as subtractions, so a large offset from the file cannot overflow. The
  // entry count must fit at 12 bytes per entry after the 2-byte count.
  if (ifd > tiff.size() || tiff.size() - ifd < 2) return none;
  const uint32_t count = u16(ifd);
  if ((tiff.size() - ifd - 2) / 12 < count) return none;
  double xr = 0, yr = 0;
  int unit = 2;  // inches unless the file says otherwise
  // Only a RATIONAL (type 5) is taken. Its value field is an offset to numerator and denominator,
  // which must lie inside the block; a zero denominator reads as 0.
  auto rational = [&](size_t entry) -> double {
    const uint32_t at = u32(entry + 8);
    if (u16(entry + 2) != 5 || at > tiff.size() || tiff.size() - at < 8) return 0;
    const uint32_t num = u32(at), den = u32(at + 4);
    return den == 0 ? 0 : static_cast<double>(num) / den;
  };
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + size_t{i} * 12;
    const uint32_t tag = u16(entry);
    if (tag == 282) xr = rational(entry);
    if (tag == 283) yr = rational(entry);
    // A SHORT value sits in the first two bytes of the value field, so u16 reads it in either byte
    // order. Unit 3 is centimetres, and 2, the default, is inches.
    if (tag == 296 && u16(entry + 2) == 3) unit = static_cast<int>(u16(entry + 8));
  }
  if (unit == 1) return none;  // no absolute unit
  const double perInch = unit == 3 ? 2.54 : 1.0;
  return {toDpi(xr, perInch), toDpi(yr, perInch)};
}

// The first JFIF APP0 with an absolute unit is returned at once, even over an Exif block read
// before it. Otherwise, the first Exif APP1 that yields a horizontal resolution is returned, or 0
// x 0.
Resolution readJpegResolution(std::span<const uint8_t> f) {
  Resolution exif;
  size_t at = 2;
  // Walk the marker segments up to the first frame header.
  while (at + 4 <= f.size()) {
    if (f[at] != 0xFF) break;
    const uint8_t marker = f[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    // SOI, restart and TEM markers stand alone, with no length field.
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t len = be16(&f[at + 2]);
    // A length that runs past the file ends the walk with what was found so far.
    if (len < 2 || at + 2 + len > f.size()) break;
    const uint8_t* seg = &f[at + 4];
    const size_t segLen = len - 2;
    if (marker == 0xE0 && segLen >= 12 && std::memcmp(seg, "JFIF\0", 5) == 0) {
      const int units = seg[7];
      const uint16_t xd = be16(seg + 8), yd = be16(seg + 10);
      // Unit 0 gives only an aspect ratio and is passed over.
      if (units == 1 || units == 2) {
        const double perInch = units == 2 ? 2.54 : 1.0;
        return {toDpi(xd, perInch), toDpi(yd, perInch)};
      }
    } else if (marker == 0xE1 && segLen >= 14 && std::memcmp(seg, "Exif\0\0", 6) == 0 &&
               exif.x == 0) {
      exif = readTiffResolution(std::span<const uint8_t>(seg + 6, segLen - 6));
    }
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
        marker != 0xCC) {
      break;  // frame header: no more application segments of interest
    }
    at += 2 + len;
  }
  return exif;
}

Resolution readPngResolution(std::span<const uint8_t> f) {
  size_t at = 8;
  // Each chunk is length, type, data and CRC, that is 12 bytes plus its data, and the check on len
  // keeps the whole chunk inside the file. The walk stops at image data, since pHYs must precede
  // it.
  while (at + 12 <= f.size()) {
    const uint32_t len = be32(&f[at]);
    if (len > f.size() - at - 12) break;
    const uint8_t* type = &f[at + 4];
    if (std::memcmp(type, "pHYs", 4) == 0 && len == 9) {
      const uint8_t* d = &f[at + 8];
      if (d[8] != 1) return {};  // aspect ratio only
      // Pixels per metre times 0.0254; example: 11811 gives 300.
      return {toDpi(be32(d), 0.0254), toDpi(be32(d + 4), 0.0254)};
    }
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    at += 12 + len;
  }
  return {};
}

Resolution readBmpResolution(std::span<const uint8_t> f) {
  // A header size of at least 40 means the resolution fields at 38 and 42 exist. They are signed,
  // so a negative value becomes 0 through toDpi.
  if (f.size() < 54 || le32(&f[14]) < 40) return {};
  const auto x = static_cast<int32_t>(le32(&f[38]));
  const auto y = static_cast<int32_t>(le32(&f[42]));
  return {toDpi(x, 0.0254), toDpi(y, 0.0254)};
}

uint32_t crc32(const uint8_t* data, size_t size) {
  // The table is built once, on first use; the CRC is the one PNG chunks carry.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

}  // namespace

// Signatures are tried in order, and the first match wins. A prefix too short for a signature
// simply fails that test.
int sniffFormat(std::span<const uint8_t> h) {
  if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return KELVO_FORMAT_JPEG;
  if (h.size() >= 8 && std::memcmp(h.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return KELVO_FORMAT_PNG;
  if (h.size() >= 14 && h[0] == 'B' && h[1] == 'M') return KELVO_FORMAT_BMP;
  if (h.size() >= 4 && (std::memcmp(h.data(), "II*\0", 4) == 0 ||
                        std::memcmp(h.data(), "MM\0*", 4) == 0)) {
    return KELVO_FORMAT_TIFF;
  }
  if (h.size() >= 6 && (std::memcmp(h.data(), "GIF87a", 6) == 0 ||
                        std::memcmp(h.data(), "GIF89a", 6) == 0)) {
    return KELVO_FORMAT_GIF;
  }
  if (h.size() >= 12 && std::memcmp(h.data(), "RIFF", 4) == 0 &&
      std::memcmp(h.data() + 8, "WEBP", 4) == 0) {
    return KELVO_FORMAT_WEBP;
  }
  return KELVO_FORMAT_UNKNOWN;
}

// GIF, WebP and unknown formats report no resolution.
Resolution readResolution(int format, std::span<const uint8_t> file) {
  switch (format) {
    case KELVO_FORMAT_JPEG:
      return readJpegResolution(file);
    case KELVO_FORMAT_PNG:
      return readPngResolution(file);
    case KELVO_FORMAT_TIFF:
      return readTiffResolution(file);
    case KELVO_FORMAT_BMP:
      return readBmpResolution(file);
    default:
      return {};
  }
}

// Expects APP0 at offset 2, with JFIF at 6. The unit goes to byte 13 and the two big-endian
// densities to bytes 14 to 17. A zero resolution leaves the stream unchanged but still returns
// true.
bool writeJfifDensity(std::vector<uint8_t>& jpeg, Resolution dpi) {
  if (jpeg.size() < 20 || jpeg[2] != 0xFF || jpeg[3] != 0xE0 ||
      std::memcmp(&jpeg[6], "JFIF\0", 5) != 0) {
    return false;
  }
  if (dpi.x <= 0 || dpi.y <= 0) return true;  // leave the encoder's aspect-only density
  jpeg[13] = 1;
  jpeg[14] = static_cast<uint8_t>(dpi.x >> 8);
  jpeg[15] = static_cast<uint8_t>(dpi.x);
  jpeg[16] = static_cast<uint8_t>(dpi.y >> 8);
  jpeg[17] = static_cast<uint8_t>(dpi.y);
  return true;
}

bool writePngPhys(std::vector<uint8_t>& png, Resolution dpi) {
  // 8 bytes of signature, then IHDR's 4-byte length, 4-byte type, 13 data bytes and 4-byte CRC, so
  // the IHDR type sits at offset 12.
  constexpr size_t kAfterIhdr = 8 + 12 + 13;
  if (png.size() < kAfterIhdr || std::memcmp(&png[12], "IHDR", 4) != 0) return false;
  if (dpi.x <= 0 || dpi.y <= 0) return true;
  // Length, type, two 4-byte densities, the unit byte and a CRC over type and data: 4 + 4 + 9 + 4
  // = 21 bytes.
  std::array<uint8_t, 21> chunk{};
  putBe32(&chunk[0], 9);
  std::memcpy(&chunk[4], "pHYs", 4);
  putBe32(&chunk[8], toPerMetre(dpi.x));
  putBe32(&chunk[12], toPerMetre(dpi.y));
  chunk[16] = 1;  // metre
  putBe32(&chunk[17], crc32(&chunk[4], 13));
  png.insert(png.begin() + kAfterIhdr, chunk.begin(), chunk.end());
  return true;
}

bool writeBmpDensity(std::vector<uint8_t>& bmp, Resolution dpi) {
  // Same header test as readBmpResolution. An absent resolution leaves the fields as the encoder
  // wrote them.
  if (bmp.size() < 54 || le32(&bmp[14]) < 40) return false;
  if (dpi.x <= 0 || dpi.y <= 0) return true;
  putLe32(&bmp[38], toPerMetre(dpi.x));
  putLe32(&bmp[42], toPerMetre(dpi.y));
  return true;
}

}  // namespace kelvo::image
