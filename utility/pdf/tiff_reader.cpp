// SPDX-License-Identifier: MIT
// Reads the pages of a TIFF file held in memory as raster pages.
#include "pdf/tiff_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace kelvo {

namespace {

// Used to convert resolutions stored per centimetre to per inch.
constexpr double kCmPerInch = 2.54;
// The most libtiff may allocate in one piece for a page (strips, tiles, tables).
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{1} << 30;

// Decoding errors end in a failed read; libtiff's messages stay out of the application's
// stderr.
int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// The stream callbacks of libtiff over the reader's bytes.
struct TiffStreamAccess {
  // The handle is the TiffReader passed as client data to TIFFClientOpenExt in the constructor.
  static TiffReader* reader(thandle_t handle) { return static_cast<TiffReader*>(handle); }

  // Copies from the current position and returns fewer bytes near the end: with 10 bytes and pos
  // 8, a request for 4 copies 2 and leaves pos at 10.
  static tmsize_t read(thandle_t handle, void* out, tmsize_t size) {
    TiffReader* r = reader(handle);
    if (size < 0 || r->pos_ >= r->data_.size()) return 0;
    const uint64_t left = r->data_.size() - r->pos_;
    const uint64_t n = std::min<uint64_t>(left, static_cast<uint64_t>(size));
    std::memcpy(out, r->data_.data() + r->pos_, n);
    r->pos_ += n;
    return static_cast<tmsize_t>(n);
  }

  // The stream is opened read-only, so every write reports that nothing was written.
  static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }

  // For SEEK_SET the base stays 0, so the offset becomes the absolute position.
  static toff_t seek(thandle_t handle, toff_t offset, int whence) {
    TiffReader* r = reader(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
      base = r->pos_;
    } else if (whence == SEEK_END) {
      base = r->data_.size();
    }
    r->pos_ = base + offset;
    return r->pos_;
  }

  // The bytes belong to the caller, so closing the stream has nothing to release.
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t handle) { return reader(handle)->data_.size(); }
  // Exposes the caller's bytes as the mapped view without copying them, so unmap has nothing to
  // undo.
  static int map(thandle_t handle, void** base, toff_t* size) {
    TiffReader* r = reader(handle);
    *base = const_cast<uint8_t*>(r->data_.data());
    *size = r->data_.size();
    return 1;
  }
  static void unmap(thandle_t, void*, toff_t) {}
};

// data_ is set before the open because the callbacks read data_ and pos_ through this. On any
// failure tiff_ stays null, and isOpen() reports that.
TiffReader::TiffReader(std::span<const uint8_t> data) : data_(data) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quietHandler, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  // "m" leaves out memory mapping of strips that libtiff would otherwise write through.
  tiff_ = TIFFClientOpenExt("memory", "rm", this, TiffStreamAccess::read, TiffStreamAccess::write,
                            TiffStreamAccess::seek, TiffStreamAccess::close, TiffStreamAccess::size,
                            TiffStreamAccess::map, TiffStreamAccess::unmap, options);
  // The options are needed only during the open.
  TIFFOpenOptionsFree(options);
}

// TIFFClose also calls the close callback, which frees nothing.
TiffReader::~TiffReader() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

std::optional<PdfPage> TiffReader::page(int index) {
  // Indices above 0xFFFF are refused before the cast to tdir_t.
  if (tiff_ == nullptr || index < 0 || index > 0xFFFF) return std::nullopt;
  if (!TIFFSetDirectory(tiff_, static_cast<tdir_t>(index))) return std::nullopt;

  uint32_t width = 0;
  uint32_t height = 0;
  // The size is checked before allocating width × height 32-bit words. The 2^28-pixel cap keeps
  // that buffer at 1 GiB at most.
  if (!TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) || !acceptablePageSize(width, height)) {
    return std::nullopt;
  }
  char message[1024] = {};
  // This rejects pages whose layout the RGBA interface cannot decode. The message is filled in but
  // not used.
  if (!TIFFRGBAImageOK(tiff_, message)) return std::nullopt;

  std::vector<uint32_t> abgr(static_cast<size_t>(width) * height);
  // With stop-on-error set to 1, a decoding error fails the whole page instead of leaving part of
  // it blank. TOPLEFT gives top-down rows.
  if (!TIFFReadRGBAImageOriented(tiff_, width, height, abgr.data(), ORIENTATION_TOPLEFT, 1)) {
    return std::nullopt;
  }

  PdfPage page;
  const size_t count = abgr.size();
  page.channels = 3;
  page.pixels.resize(count * 3);
  bool hasAlpha = false;
  for (size_t i = 0; i < count; ++i) {
    page.pixels[3 * i] = static_cast<uint8_t>(TIFFGetR(abgr[i]));
    page.pixels[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(abgr[i]));
    page.pixels[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(abgr[i]));
    // A page with every pixel fully opaque gets no alpha, and therefore no soft mask.
    hasAlpha = hasAlpha || TIFFGetA(abgr[i]) != 0xFF;
  }
  if (hasAlpha) {
    // libtiff hands out colours multiplied by alpha; a soft mask wants them as they were.
    page.alpha.resize(count);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t a = TIFFGetA(abgr[i]);
      page.alpha[i] = static_cast<uint8_t>(a);
      if (a != 0 && a != 0xFF) {
        for (int c = 0; c < 3; ++c) {
          uint8_t& v = page.pixels[3 * i + c];
          // Rounds while dividing alpha back out: for v 64 and a 128, (64 × 255 + 64) / 128 gives
          // 128. The min clamps any value above 255, and fully transparent pixels keep 0.
          v = static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255u + a / 2) / a));
        }
      }
    }
  }
  // Releases the 4-bytes-per-pixel buffer before the grey check and the return.
  abgr = {};
  // Runs after alpha has been divided out, so the check sees the colours as they were stored.
  reduceToGreyIfPossible(page);

  page.width = static_cast<int>(width);
  page.height = static_cast<int>(height);
  float xRes = 0;
  float yRes = 0;
  // TIFFGetFieldDefaulted supplies inches when the tag is absent.
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &xRes) &&
      TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &yRes) && xRes > 0 && yRes > 0 &&
      unit != RESUNIT_NONE) {
    // For example, 118.11 per centimetre × 2.54 ≈ 300 dpi.
    const double scale = unit == RESUNIT_CENTIMETER ? kCmPerInch : 1.0;
    page.xDpi = xRes * scale;
    page.yDpi = yRes * scale;
  }
  return page;
}

}  // namespace kelvo
