// SPDX-License-Identifier: MIT
// Reads the frame header and the stored resolution of a JPEG file without decoding it.
#include "pdf/jpeg_header.h"

#include <cstring>
#include <memory>
#include <turbojpeg.h>

namespace kelvo {

namespace {

constexpr uint8_t kSoi = 0xD8;
constexpr uint8_t kEoi = 0xD9;
constexpr uint8_t kSos = 0xDA;
constexpr uint8_t kApp0 = 0xE0;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp14 = 0xEE;
constexpr double kCmPerInch = 2.54;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Reads the integers of an Exif (TIFF-structured) block in its own byte order, bounds-checked.
class ExifReader {
 public:
  explicit ExifReader(std::span<const uint8_t> block) : block_(block) {}

  bool open() {
    if (block_.size() < 8) return false;
    if (block_[0] == 'I' && block_[1] == 'I') {
      little_ = true;
    } else if (block_[0] == 'M' && block_[1] == 'M') {
      little_ = false;
    } else {
      return false;
    }
    uint32_t magic = 0;
    return u16(2, magic) && magic == 42;
  }

  bool u16(size_t at, uint32_t& out) const {
    if (at + 2 > block_.size()) return false;
    const uint8_t* p = block_.data() + at;
    out = little_ ? (p[0] | p[1] << 8) : (p[0] << 8 | p[1]);
    return true;
  }

  bool u32(size_t at, uint32_t& out) const {
    if (at + 4 > block_.size()) return false;
    const uint8_t* p = block_.data() + at;
    out =
        little_
            ? (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24)
            : (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]});
    return true;
  }

  // The resolution of the first image directory in dots per inch; false when it has none.
  bool resolution(double& xDpi, double& yDpi) const {
    uint32_t ifd = 0;
    uint32_t count = 0;
    if (!u32(4, ifd) || !u16(ifd, count)) return false;
    double x = 0;
    double y = 0;
    uint32_t unit = 2;  // inches unless the directory says otherwise
    for (uint32_t i = 0; i < count; ++i) {
      const size_t entry = size_t{ifd} + 2 + size_t{i} * 12;
      uint32_t tag = 0;
      uint32_t type = 0;
      if (!u16(entry, tag) || !u16(entry + 2, type)) return false;
      if ((tag == 0x011A || tag == 0x011B) && type == 5) {
        uint32_t offset = 0;
        uint32_t num = 0;
        uint32_t den = 0;
        if (!u32(entry + 8, offset) || !u32(offset, num) || !u32(size_t{offset} + 4, den)) {
          return false;
        }
        const double value = den == 0 ? 0.0 : static_cast<double>(num) / den;
        (tag == 0x011A ? x : y) = value;
      } else if (tag == 0x0128 && type == 3) {
        if (!u16(entry + 8, unit)) return false;
      }
    }
    if (unit == 3) {
      x *= kCmPerInch;
      y *= kCmPerInch;
    } else if (unit != 2) {
      return false;
    }
    if (x <= 0 || y <= 0) return false;
    xDpi = x;
    yDpi = y;
    return true;
  }

 private:
  std::span<const uint8_t> block_;
  bool little_ = true;
};

// JFIF: "JFIF\0", version (2), units (1: per inch, 2: per cm), x density (2), y density (2).
bool jfifResolution(std::span<const uint8_t> body, double& xDpi, double& yDpi) {
  if (body.size() < 12 || std::memcmp(body.data(), "JFIF\0", 5) != 0) return false;
  const int units = body[7];
  double x = be16(&body[8]);
  double y = be16(&body[10]);
  if (units == 2) {
    x *= kCmPerInch;
    y *= kCmPerInch;
  } else if (units != 1) {
    return false;
  }
  if (x <= 0 || y <= 0) return false;
  xDpi = x;
  yDpi = y;
  return true;
}

bool exifResolution(std::span<const uint8_t> body, double& xDpi, double& yDpi) {
  if (body.size() < 6 || std::memcmp(body.data(), "Exif\0\0", 6) != 0) return false;
  ExifReader reader(body.subspan(6));
  return reader.open() && reader.resolution(xDpi, yDpi);
}

bool isSupportedFrame(uint8_t marker) { return marker >= 0xC0 && marker <= 0xC2; }

bool isOtherFrame(uint8_t marker) {
  // SOF3, SOF5-7 and SOF9-15: lossless, hierarchical and arithmetic-coded frames. 0xC4 (DHT),
  // 0xC8 (JPG) and 0xCC (DAC) share the range but are not frames.
  return marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

}  // namespace

std::optional<JpegHeader> parseJpegHeader(std::span<const uint8_t> data) {
  const size_t size = data.size();
  if (size < 4 || data[0] != 0xFF || data[1] != kSoi) return std::nullopt;

  JpegHeader header;
  bool haveFrame = false;
  bool haveJfif = false;
  bool haveExif = false;
  double exifX = 0;
  double exifY = 0;
  size_t pos = 2;
  for (;;) {
    // Every segment starts right after the previous one: a marker byte pair, no fill bytes.
    if (pos + 4 > size || data[pos] != 0xFF) return std::nullopt;
    const uint8_t marker = data[pos + 1];
    if (marker >= 0xD0 && marker <= 0xD7) {  // restart markers stand alone
      pos += 2;
      continue;
    }
    if (marker == 0xFF || marker == 0x00 || marker == kSoi || marker == kEoi) return std::nullopt;
    const size_t length = be16(&data[pos + 2]);
    if (length < 2 || pos + 2 + length > size) return std::nullopt;
    const std::span<const uint8_t> body = data.subspan(pos + 4, length - 2);

    if (isSupportedFrame(marker)) {
      if (haveFrame || body.size() < 6) return std::nullopt;
      const int precision = body[0];
      header.height = be16(&body[1]);
      header.width = be16(&body[3]);
      header.components = body[5];
      if (precision != 8 || header.width == 0 || header.height == 0) return std::nullopt;
      if (header.components != 1 && header.components != 3 && header.components != 4) {
        return std::nullopt;
      }
      if (body.size() < 6 + 3 * static_cast<size_t>(header.components)) return std::nullopt;
      haveFrame = true;
    } else if (isOtherFrame(marker)) {
      return std::nullopt;
    } else if (marker == kApp0 && !haveJfif) {
      haveJfif = jfifResolution(body, header.xDpi, header.yDpi);
    } else if (marker == kApp1 && !haveExif) {
      haveExif = exifResolution(body, exifX, exifY);
    } else if (marker == kApp14) {
      header.adobe =
          header.adobe || (body.size() >= 5 && std::memcmp(body.data(), "Adobe", 5) == 0);
    } else if (marker == kSos) {
      if (!haveFrame) return std::nullopt;
      // The entropy-coded data never holds 0xFF 0xD9 (0xFF is stuffed), so the first such
      // pair after the scan header is the end of the image.
      const size_t scan = pos + 2 + length;
      bool ended = false;
      for (size_t i = scan; i + 1 < size; ++i) {
        const void* hit = std::memchr(&data[i], 0xFF, size - 1 - i);
        if (hit == nullptr) break;
        i = static_cast<size_t>(static_cast<const uint8_t*>(hit) - data.data());
        if (data[i + 1] == kEoi) {
          ended = true;
          break;
        }
      }
      if (!ended) return std::nullopt;
      break;
    }
    pos += 2 + length;
  }

  if (!haveJfif && haveExif) {
    header.xDpi = exifX;
    header.yDpi = exifY;
  }
  return header;
}

bool jpegTablesReadable(std::span<const uint8_t> data, const JpegHeader& header) {
  struct HandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
  };
  const std::unique_ptr<void, HandleDeleter> handle(tjInitDecompress());
  if (!handle) return false;
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  return tjDecompressHeader3(handle.get(), data.data(), static_cast<unsigned long>(data.size()),
                             &width, &height, &subsampling, &colorspace) == 0 &&
         width == header.width && height == header.height;
}

}  // namespace kelvo
