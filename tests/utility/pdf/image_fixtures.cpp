// SPDX-License-Identifier: MIT
// Small encoded image files made in memory for the PDF and printing tests.
#include "utility/pdf/image_fixtures.h"

#include <cstdio>
#include <fstream>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "utility/pdf/pdf_probe.h"

namespace kelvo::test {

namespace {

// Overwrites two bytes at at, high byte first; out must already hold at + 2 bytes.
void put16be(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value);
}

// Appends the low 16 bits, low byte first.
void append16le(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Appends four bytes, least significant first.
void append32le(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> makeJpeg(int width, int height, Rgb left, Rgb right, Density density,
                              bool grey) {
  // Three bytes per pixel, in RGB order.
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Columns left of width / 2 take left: for width 5, x = 0 and 1 are left and 2 to 4 are
      // right.
      const Rgb c = x < width / 2 ? left : right;
      uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Compresses at quality 95; grey selects TJSAMP_GRAY, otherwise 4:4:4 is used.
  const int rc = tjCompress2(tj, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size,
                             grey ? TJSAMP_GRAY : TJSAMP_444, 95, 0);
  std::vector<uint8_t> out;
  // If compression fails, out stays empty and the density patch below is skipped.
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  // TurboJPEG writes a JFIF header first: units at byte 13, densities at 14 and 16.
  if (out.size() > 20 && out[3] == 0xE0) {
    out[13] = static_cast<uint8_t>(density.unit);
    // Unit 0 writes a density of 1 by 1, which is only an aspect ratio.
    put16be(out, 14, density.unit == 0 ? 1 : density.x);
    put16be(out, 16, density.unit == 0 ? 1 : density.y);
  }
  return out;
}

std::vector<uint8_t> makeExifJpeg(int width, int height, Rgb colour, int xDpi, int yDpi) {
  std::vector<uint8_t> jpeg = makeJpeg(width, height, colour, colour);
  // Exif block in big-endian order: IFD0 with XResolution, YResolution, ResolutionUnit = inch.
  std::vector<uint8_t> tiff = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 3};
  auto entry = [&](int tag, int type, uint32_t count, uint32_t value) {
    const uint8_t e[12] = {static_cast<uint8_t>(tag >> 8),    static_cast<uint8_t>(tag),
                           static_cast<uint8_t>(type >> 8),   static_cast<uint8_t>(type),
                           static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                           static_cast<uint8_t>(count >> 8),  static_cast<uint8_t>(count),
                           static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                           static_cast<uint8_t>(value >> 8),  static_cast<uint8_t>(value)};
    tiff.insert(tiff.end(), e, e + 12);
  };
  // Offsets count from the start of the TIFF header: 8 bytes of header, 2 for the entry count,
  // three 12-byte entries and a 4-byte next-IFD link make 50. X sits at 50 and Y at 58.
  const uint32_t rationals = 8 + 2 + 3 * 12 + 4;
  // The two type-5 RATIONAL entries point at those values, while the type-3 SHORT keeps its value
  // in the entry itself.
  entry(0x011A, 5, 1, rationals);
  entry(0x011B, 5, 1, rationals + 8);
  entry(0x0128, 3, 1, 2u << 16);                  // SHORT 2, left-justified in the value field
  for (int i = 0; i < 4; ++i) tiff.push_back(0);  // no next IFD
  // Each rational is written as numerator then denominator, big-endian, giving X = xDpi/1 and Y =
  // yDpi/1.
  for (uint32_t v : {static_cast<uint32_t>(xDpi), 1u, static_cast<uint32_t>(yDpi), 1u}) {
    for (int s = 24; s >= 0; s -= 8) tiff.push_back(static_cast<uint8_t>(v >> s));
  }
  std::vector<uint8_t> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  // The segment length counts itself and everything after it, but not the two marker bytes.
  put16be(segment, 2, static_cast<int>(segment.size() - 2));
  // Keep the JFIF header (units 0: no resolution there) and put the Exif block after it.
  const size_t afterJfif = 4 + ((jpeg[4] << 8) | jpeg[5]);
  jpeg.insert(jpeg.begin() + static_cast<long>(afterJfif), segment.begin(), segment.end());
  return jpeg;
}

// Gives a fixed colour per position, wrapping at 256: (10, 3) gives r 73, g 69, b 45.
Rgb patternPixel(int x, int y) {
  return {static_cast<uint8_t>(x * 7 + y), static_cast<uint8_t>(y * 13 + x * 3),
          static_cast<uint8_t>((x ^ y) * 5)};
}

std::vector<uint8_t> makePng(int width, int height, int dpi) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by longjmp back to here; the writer is freed and an empty vector
  // returned.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // Encoded bytes are appended to out through this callback; no flush function is set.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t length) {
        auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), data, data + length);
      },
      nullptr);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // A dpi of 0 or less writes no pHYs chunk.
  if (dpi > 0) {
    // pHYs stores pixels per metre: 300 dpi gives 300 / 0.0254 + 0.5, truncated to 11811.
    const auto perMetre = static_cast<png_uint_32>(dpi / 0.0254 + 0.5);
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = patternPixel(x, y);
      row[3 * x] = c.r;
      row[3 * x + 1] = c.g;
      row[3 * x + 2] = c.b;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::vector<uint8_t> makeTiff(const std::vector<TiffPage>& pages, const std::string& workFolder) {
  // libtiff writes to a path here, so a file in workFolder is written, read back and then removed.
  const std::string path = workFolder + "/fixture.tif";
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (tiff == nullptr) return {};
  // Each page becomes its own directory, one solid colour, LZW-compressed, 16 rows per strip.
  for (const TiffPage& page : pages) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, page.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    // Unit 1 means inch and any other nonzero unit centimetre; unit 0 leaves out all resolution
    // tags.
    if (page.density.unit != 0) {
      TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT,
                   page.density.unit == 1 ? RESUNIT_INCH : RESUNIT_CENTIMETER);
      TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(page.density.x));
      TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(page.density.y));
    }
    std::vector<uint8_t> row(static_cast<size_t>(page.width) * 3);
    for (int x = 0; x < page.width; ++x) {
      row[3 * x] = page.colour.r;
      row[3 * x + 1] = page.colour.g;
      row[3 * x + 2] = page.colour.b;
    }
    for (int y = 0; y < page.height; ++y) TIFFWriteScanline(tiff, row.data(), y, 0);
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  std::vector<uint8_t> bytes = readBytes(path);
  std::remove(path.c_str());
  return bytes;
}

std::vector<uint8_t> makeBmp(int width, int height, Rgb colour, int xDpi, int yDpi) {
  // Rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes, rounded up to 18.
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
  // A 14-byte file header plus a 40-byte info header put the pixels at offset 54.
  std::vector<uint8_t> out = {'B', 'M'};
  append32le(out, 54 + imageBytes);
  append32le(out, 0);
  append32le(out, 54);
  append32le(out, 40);
  append32le(out, static_cast<uint32_t>(width));
  // A positive height means rows are stored bottom-up; with a single colour the order makes no
  // difference.
  append32le(out, static_cast<uint32_t>(height));
  append16le(out, 1);
  append16le(out, 24);
  append32le(out, 0);
  append32le(out, imageBytes);
  // Pixels per metre, rounded the same way as in makePng.
  append32le(out, static_cast<uint32_t>(xDpi / 0.0254 + 0.5));
  append32le(out, static_cast<uint32_t>(yDpi / 0.0254 + 0.5));
  append32le(out, 0);
  append32le(out, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // BMP stores each pixel as blue, green, red.
      out.push_back(colour.b);
      out.push_back(colour.g);
      out.push_back(colour.r);
    }
    for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> smallGif() {
  return {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x04, 0x00, 0x02, 0x00, 0x81, 0x00,
          0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00,
          0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00, 0x08,
          0x09, 0x00, 0x01, 0x00, 0x08, 0x10, 0x40, 0x20, 0xc1, 0x80, 0x00, 0x3b};
}

// Returns the stream state after writing: false if the file could not be opened or written.
bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace kelvo::test
