// SPDX-License-Identifier: MIT
// PDF writer: pages, sizes, embedded streams, refusals and the file's appearance on close.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/utility.h"
#include "utility/pdf/image_fixtures.h"
#include "utility/pdf/pdf_probe.h"

namespace fs = std::filesystem;
using namespace kelvo::test;

namespace {

constexpr Rgb kRed{220, 20, 20};
constexpr Rgb kBlue{20, 20, 220};
constexpr Rgb kGreen{20, 200, 20};

// Widens each byte to one char16_t, which is only right for ASCII. The non-ASCII names below are
// therefore built from u"" literals instead.
std::u16string u16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class PdfWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place with a unique name. Each test gets its own folder, which
    // TearDown removes with everything in it.
    char pattern[] = "/tmp/kelvo-pdf-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::string path(const std::string& name) const { return folder_ + "/" + name; }

  KelvoPdf* create(const std::string& name) { return uCreatePDF(u16(path(name)).c_str()); }

  // As the tests use them: type 0 lets the content decide, 1 is BMP, 2 JPEG, 3 PNG, 4 TIFF and 5
  // GIF. Page -1 takes every page, otherwise it is a 0-based page index. The call returns 1 when
  // pages were added and 0 when refused.
  static int append(KelvoPdf* pdf, const std::vector<uint8_t>& bytes, int type, int page) {
    return uAppendImage2PDF(pdf, bytes.data(), static_cast<int>(bytes.size()), type, page);
  }

  // Names in the folder, hidden ones included.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
};

void expectSize(const PageSize& size, double width, double height) {
  // The 0.05-point tolerance absorbs the rounding in pdfinfo's printed sizes.
  EXPECT_NEAR(size.width, width, 0.05);
  EXPECT_NEAR(size.height, height, 0.05);
}

TEST(PdfCreate, RefusesNamesItCannotCreate) {
  EXPECT_EQ(uCreatePDF(nullptr), nullptr);
  EXPECT_EQ(uCreatePDF(u""), nullptr);
  EXPECT_EQ(uCreatePDF(u"/nonexistent-kelvo-folder/a.pdf"), nullptr);
  // A path that names an existing directory is refused like an empty or unreachable name.
  // uClosePDF(nullptr) returns 0.
  EXPECT_EQ(uCreatePDF(u"/tmp"), nullptr);
  EXPECT_EQ(uClosePDF(nullptr), 0);
}

TEST_F(PdfWriterTest, JpegStreamsAreEmbeddedAsTheyAre) {
  // 602 x 301 pixels at 300 dpi gives 602 * 72 / 300 = 144.48 by 301 * 72 / 300 = 72.24 points.
  // These odd sizes make the page a fractional number of points.
  std::vector<uint8_t> colour = makeJpeg(602, 301, kRed, kBlue, {1, 300, 300});
  const std::vector<uint8_t> grey = makeJpeg(200, 100, kGreen, kGreen, {}, true);
  // The copy is needed because the original buffer is zeroed after the append. The byte search
  // below must still find the bytes that were passed in.
  const std::vector<uint8_t> colourCopy = colour;

  KelvoPdf* pdf = create("out.pdf");
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(append(pdf, colour, 2, -1), 1);
  // The caller's buffer is free once the call returns.
  std::fill(colour.begin(), colour.end(), 0);
  EXPECT_EQ(append(pdf, grey, 0, 0), 1);
  ASSERT_EQ(uClosePDF(pdf), 1);

  const std::string out = path("out.pdf");
  const PdfInfo info = pdfInfo(out);
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.version, "1.4");
  ASSERT_EQ(info.pages, 2);
  expectSize(info.sizes[0], 144.48, 72.24);  // 602 x 301 px at 300 dpi
  expectSize(info.sizes[1], 200, 100);       // no resolution: 72 dpi
  EXPECT_TRUE(qpdfCheck(out));

  const std::vector<EmbeddedImage> images = pdfImages(out);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].encoding, "jpeg");
  EXPECT_EQ(images[0].width, 602);
  EXPECT_EQ(images[0].height, 301);
  EXPECT_EQ(images[0].color, "rgb");
  EXPECT_EQ(images[1].encoding, "jpeg");
  EXPECT_EQ(images[1].color, "gray");

  const std::vector<uint8_t> file = readBytes(out);
  // Finding each whole JPEG file as one contiguous run in the PDF shows that the stream was stored
  // unchanged, not re-encoded.
  for (const std::vector<uint8_t>* jpeg : {&colourCopy, &grey}) {
    EXPECT_NE(std::search(file.begin(), file.end(), jpeg->begin(), jpeg->end()), file.end())
        << "the JPEG file is not in the PDF byte for byte";
  }

  // The stream fills its page to the last pixel, also when the page size is no whole number
  // of points: left half red, right half blue.
  const Raster page = renderPage(out, 1, 300);
  ASSERT_GE(page.width, 602);  // pdftoppm may round a whole-pixel size up by one
  ASSERT_GE(page.height, 301);
  // At 300 dpi the page is 602 pixels wide, so columns 0 to 300 are red and 301 to 601 blue.
  // Points 299 and 303 keep two columns away from the seam, where rendering may blend the colours.
  // The edge points check that no border was left unpainted.
  for (auto [x, y] : {std::pair{0, 0}, {299, 150}, {0, 300}}) {
    EXPECT_TRUE(near(page.at(x, y), kRed.r, kRed.g, kRed.b, 40)) << x << "," << y;
  }
  for (auto [x, y] : {std::pair{601, 0}, {303, 150}, {601, 300}}) {
    EXPECT_TRUE(near(page.at(x, y), kBlue.r, kBlue.g, kBlue.b, 40)) << x << "," << y;
  }
}

struct SizeCase {
  const char* name;
  std::vector<uint8_t> (*make)(const std::string& folder);
  double width;  // points
  double height;
};

// Lets gtest print the case name instead of the struct's bytes.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class PdfPageSizeTest : public PdfWriterTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(PdfPageSizeTest, PageTakesTheStoredResolution) {
  KelvoPdf* pdf = create("size.pdf");
  ASSERT_NE(pdf, nullptr);
  ASSERT_EQ(append(pdf, GetParam().make(folder_), 0, -1), 1);
  ASSERT_EQ(uClosePDF(pdf), 1);
  const PdfInfo info = pdfInfo(path("size.pdf"));
  ASSERT_EQ(info.pages, 1);
  expectSize(info.sizes[0], GetParam().width, GetParam().height);
}

// Every expected size is pixels * 72 / dpi in each direction. For example, PngPhys is 200 x 100
// pixels at 200 dpi, giving 72 x 36 points. A file with no resolution counts as 72 dpi, so pixels
// equal points (30 x 20).
INSTANTIATE_TEST_SUITE_P(
    Formats, PdfPageSizeTest,
    ::testing::Values(
        SizeCase{"JfifPerInchUnequal",
                 [](const std::string&) {
                   // The x and y resolutions differ and are applied separately: 300 / 150 and 200
                   // / 100 both give 2 inches, which is 144 points.
                   return makeJpeg(300, 200, kRed, kRed, {1, 150, 100});
                 },
                 144, 144},
        SizeCase{"JfifPerCentimetre",
                 [](const std::string&) {
                   // 100 pixels per centimetre is 254 dpi, so 254 pixels give 72 points and 127
                   // pixels give 36.
                   return makeJpeg(254, 127, kRed, kRed, {2, 100, 100});
                 },
                 72, 36},
        SizeCase{"ExifOnly",
                 [](const std::string&) { return makeExifJpeg(300, 150, kRed, 150, 150); }, 144,
                 72},
        SizeCase{"PngPhys", [](const std::string&) { return makePng(200, 100, 200); }, 72, 36},
        SizeCase{"PngWithoutPhys", [](const std::string&) { return makePng(30, 20, 0); }, 30, 20},
        SizeCase{"TiffPerCentimetre",
                 [](const std::string& f) {
                   // 50 and 100 pixels per centimetre are 127 and 254 dpi, so 127 and 254 pixels
                   // both give one inch, or 72 points.
                   return makeTiff({{127, 254, kRed, {2, 50, 100}}}, f);
                 },
                 72, 72},
        SizeCase{"TiffWithoutResolution",
                 [](const std::string& f) {
                   // No resolution tags: one pixel becomes one point.
                   return makeTiff({{40, 30, kRed, {}}}, f);
                 },
                 40, 30}),
    [](const auto& param) { return std::string(param.param.name); });

struct SelectorCase {
  const char* name;
  bool tiff;  // three-page TIFF, else a single JPEG
  int page;
  int result;
  // Lists the widths of the pages the selector should add, after the fixed first page. An empty
  // list means the append added nothing.
  std::vector<double> widths;  // of the pages written, in points
};

void PrintTo(const SelectorCase& c, std::ostream* os) { *os << c.name; }

class PdfPageSelectorTest : public PdfWriterTest,
                            public ::testing::WithParamInterface<SelectorCase> {};

TEST_P(PdfPageSelectorTest, SelectsPages) {
  // The pages are told apart by their widths: 100, 200 and 300 points.
  const std::vector<uint8_t> bytes = GetParam().tiff ? makeTiff({{100, 50, kRed, {1, 72, 72}},
                                                                 {200, 50, kGreen, {1, 72, 72}},
                                                                 {300, 50, kBlue, {1, 72, 72}}},
                                                                folder_)
                                                     : makeJpeg(100, 50, kRed, kRed, {1, 72, 72});
  // A first page that is always there, so that every document can be completed.
  const std::vector<uint8_t> first = makeJpeg(10, 10, kRed, kRed);
  // Closing a document without pages returns 0, so the always-present first page lets refused
  // selectors still end with a successful close.
  KelvoPdf* pdf = create("pages.pdf");
  ASSERT_NE(pdf, nullptr);
  ASSERT_EQ(append(pdf, first, 2, 0), 1);
  EXPECT_EQ(append(pdf, bytes, GetParam().tiff ? 4 : 2, GetParam().page), GetParam().result);
  ASSERT_EQ(uClosePDF(pdf), 1);

  const PdfInfo info = pdfInfo(path("pages.pdf"));
  // The +1 and the i + 1 index skip the fixed first page, which is 10 points wide.
  ASSERT_EQ(info.pages, static_cast<int>(GetParam().widths.size()) + 1);
  for (size_t i = 0; i < GetParam().widths.size(); ++i) {
    EXPECT_NEAR(info.sizes[i + 1].width, GetParam().widths[i], 0.05) << "page " << i + 2;
  }
  EXPECT_TRUE(qpdfCheck(path("pages.pdf")));
}

// Selecting page 3 of a three-page TIFF, or page 1 of a single-image JPEG, is out of range: both
// return 0 and add no page.
INSTANTIATE_TEST_SUITE_P(Selectors, PdfPageSelectorTest,
                         ::testing::Values(SelectorCase{"TiffAll", true, -1, 1, {100, 200, 300}},
                                           SelectorCase{"TiffFirst", true, 0, 1, {100}},
                                           SelectorCase{"TiffThird", true, 2, 1, {300}},
                                           SelectorCase{"TiffBeyondLast", true, 3, 0, {}},
                                           SelectorCase{"JpegAll", false, -1, 1, {100}},
                                           SelectorCase{"JpegSecond", false, 1, 0, {}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(PdfWriterTest, TiffPagesKeepTheirColours) {
  const std::vector<uint8_t> tiff =
      makeTiff({{20, 10, kRed, {}}, {20, 10, kGreen, {}}, {20, 10, kBlue, {}}}, folder_);
  KelvoPdf* pdf = create("tiff.pdf");
  ASSERT_EQ(append(pdf, tiff, 0, -1), 1);
  ASSERT_EQ(uClosePDF(pdf), 1);
  const Rgb expected[] = {kRed, kGreen, kBlue};
  // Each 20-pixel-wide page is 20 points at 72 dpi, so rendering at 72 dpi yields 20 pixels. The
  // centre pixel (10, 5) is compared with a tolerance of 2.
  for (int page = 1; page <= 3; ++page) {
    const Raster raster = renderPage(path("tiff.pdf"), page, 72);
    ASSERT_EQ(raster.width, 20);
    const Rgb c = expected[page - 1];
    EXPECT_TRUE(near(raster.at(10, 5), c.r, c.g, c.b, 2)) << "page " << page;
  }
}

TEST_F(PdfWriterTest, PngPixelsAreKeptExactly) {
  KelvoPdf* pdf = create("png.pdf");
  ASSERT_EQ(append(pdf, makePng(40, 30, 150), 3, 0), 1);
  ASSERT_EQ(uClosePDF(pdf), 1);
  // Comparing the stored image rather than a rendering keeps the viewer's scaling out of the test.
  // patternPixel makes every pixel distinct, so any resampling, shift or lossy coding shows up as
  // a difference.
  const std::vector<Raster> images = extractImages(path("png.pdf"), 1, folder_);
  ASSERT_EQ(images.size(), 1u);
  ASSERT_EQ(images[0].width, 40);
  ASSERT_EQ(images[0].height, 30);
  int differences = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const Rgb c = patternPixel(x, y);
      if (!near(images[0].at(x, y), c.r, c.g, c.b, 0)) ++differences;
    }
  }
  EXPECT_EQ(differences, 0);
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
  // Truncates a copy to at most size bytes. A size larger than the data leaves it whole.
  bytes.resize(std::min(bytes.size(), size));
  return bytes;
}

std::vector<uint8_t> withFrameMarker(std::vector<uint8_t> jpeg, uint8_t marker) {
  // The scan starts at index 2, after the two-byte start-of-image marker. It rewrites only the
  // marker byte of the first baseline frame header (FF C0), for example into C3 (lossless) or C9
  // (arithmetic). If no such header is found, the data is unchanged.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 1] = marker;
      break;
    }
  }
  return jpeg;
}

// The first Huffman table claims more codes than a table can hold.
std::vector<uint8_t> withDamagedHuffmanTable(std::vector<uint8_t> jpeg) {
  // The bound i + 22 < size keeps the writes at i + 5 to i + 20 inside the data. Those 16 bytes
  // follow the marker, the two length bytes and the class/id byte, and are the counts of codes per
  // length. Setting each to 0xFF claims far more codes than fit.
  for (size_t i = 2; i + 22 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) {
      std::fill(jpeg.begin() + static_cast<long>(i) + 5, jpeg.begin() + static_cast<long>(i) + 21,
                0xFF);
      break;
    }
  }
  return jpeg;
}

// Every case below is appended to the same document. A single valid append then has to give
// exactly one page and a file that passes qpdf, showing that each refusal left nothing behind.
TEST_F(PdfWriterTest, RefusalsLeaveTheDocumentAsItWas) {
  const std::vector<uint8_t> jpeg = makeJpeg(64, 32, kRed, kBlue, {1, 72, 72});
  const std::vector<uint8_t> png = makePng(16, 16, 0);
  const std::vector<uint8_t> tiff = makeTiff({{16, 16, kRed, {}}}, folder_);
  const std::vector<uint8_t> noise(4096, 0x5A);
  struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    int type;
    int page;
  };
  const std::vector<Refusal> refusals = {
      {"type 6", jpeg, 6, -1},
      {"type -1", jpeg, -1, -1},
      {"page -2", jpeg, 2, -2},
      {"PNG declared as JPEG", png, 2, -1},
      {"JPEG declared as TIFF", jpeg, 4, -1},
      {"unknown bytes", noise, 0, -1},
      {"truncated JPEG", cut(jpeg, jpeg.size() / 2), 2, -1},
      {"JPEG header only", cut(jpeg, 20), 0, -1},
      {"lossless JPEG", withFrameMarker(jpeg, 0xC3), 2, -1},
      {"arithmetic JPEG", withFrameMarker(jpeg, 0xC9), 2, -1},
      {"damaged Huffman table", withDamagedHuffmanTable(jpeg), 2, -1},
      {"truncated PNG", cut(png, png.size() - 20), 3, -1},
      {"truncated TIFF", cut(tiff, 16), 4, -1},
  };

  KelvoPdf* pdf = create("refused.pdf");
  ASSERT_NE(pdf, nullptr);
  for (const Refusal& r : refusals) {
    EXPECT_EQ(append(pdf, r.bytes, r.type, r.page), 0) << r.what;
  }
  // Beyond the byte checks, invalid arguments are refused too: a null handle, null data, a zero or
  // negative size, a null or empty path, a missing file, and a path that is a directory.
  EXPECT_EQ(uAppendImage2PDF(nullptr, jpeg.data(), static_cast<int>(jpeg.size()), 2, -1), 0);
  EXPECT_EQ(uAppendImage2PDF(pdf, nullptr, 100, 2, -1), 0);
  EXPECT_EQ(uAppendImage2PDF(pdf, jpeg.data(), 0, 2, -1), 0);
  EXPECT_EQ(uAppendImage2PDF(pdf, jpeg.data(), -5, 2, -1), 0);
  EXPECT_EQ(uAppendImageFile2PDF(pdf, nullptr, 0, -1), 0);
  EXPECT_EQ(uAppendImageFile2PDF(pdf, u"", 0, -1), 0);
  EXPECT_EQ(uAppendImageFile2PDF(pdf, u16(path("missing.jpg")).c_str(), 0, -1), 0);
  EXPECT_EQ(uAppendImageFile2PDF(pdf, u16(folder_).c_str(), 0, -1), 0);

  EXPECT_EQ(append(pdf, jpeg, 2, -1), 1);
  ASSERT_EQ(uClosePDF(pdf), 1);
  const PdfInfo info = pdfInfo(path("refused.pdf"));
  EXPECT_EQ(info.pages, 1);
  EXPECT_TRUE(qpdfCheck(path("refused.pdf")));
}

TEST_F(PdfWriterTest, ImageFilesAreReadByPath) {
  const std::string jpegName = path("页面.jpg");
  // writeBytes gets the name as UTF-8, while the library gets the same name as UTF-16 through the
  // u"" literals. Both must reach the same file.
  ASSERT_TRUE(writeBytes(jpegName, makeJpeg(72, 36, kRed, kBlue, {1, 72, 72})));
  ASSERT_TRUE(
      writeBytes(path("three.tif"),
                 makeTiff({{10, 10, kRed, {}}, {20, 10, kRed, {}}, {30, 10, kRed, {}}}, folder_)));
  KelvoPdf* pdf = uCreatePDF((u16(folder_) + u"/文档.pdf").c_str());
  ASSERT_NE(pdf, nullptr);
  EXPECT_EQ(uAppendImageFile2PDF(pdf, (u16(folder_) + u"/页面.jpg").c_str(), 2, -1), 1);
  // Page 1 is the second TIFF page, 20 pixels wide with no resolution, hence the expected 20 x 10
  // points.
  EXPECT_EQ(uAppendImageFile2PDF(pdf, u16(path("three.tif")).c_str(), 0, 1), 1);
  // The refused call adds no page, which is why two pages remain.
  EXPECT_EQ(uAppendImageFile2PDF(pdf, u16(path("three.tif")).c_str(), 3, -1), 0);  // not a PNG
  ASSERT_EQ(uClosePDF(pdf), 1);

  const PdfInfo info = pdfInfo(path("文档.pdf"));
  ASSERT_EQ(info.pages, 2);
  expectSize(info.sizes[0], 72, 36);
  expectSize(info.sizes[1], 20, 10);
  ASSERT_EQ(pdfImages(path("文档.pdf")).size(), 2u);
  EXPECT_EQ(pdfImages(path("文档.pdf"))[0].encoding, "jpeg");
}

TEST_F(PdfWriterTest, TargetAppearsOnlyWhenTheDocumentIsComplete) {
  // An older file already holds the target name.
  ASSERT_TRUE(writeBytes(path("doc.pdf"), {'o', 'l', 'd'}));
  KelvoPdf* pdf = create("doc.pdf");
  ASSERT_NE(pdf, nullptr);
  ASSERT_EQ(append(pdf, makeJpeg(32, 32, kRed, kRed), 0, -1), 1);
  // While the document is open the old file is untouched and the new one is a hidden file.
  EXPECT_EQ(readBytes(path("doc.pdf")), (std::vector<uint8_t>{'o', 'l', 'd'}));
  const std::vector<std::string> during = listing();
  // During writing, the folder holds the untouched doc.pdf and one hidden work file. Sorting puts
  // the hidden file first.
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0].front(), '.');
  ASSERT_EQ(uClosePDF(pdf), 1);
  // Closing leaves only doc.pdf, now holding the new document, and no hidden file.
  EXPECT_EQ(listing(), std::vector<std::string>{"doc.pdf"});
  EXPECT_EQ(pdfInfo(path("doc.pdf")).pages, 1);
}

TEST_F(PdfWriterTest, DocumentWithoutPagesLeavesNoFile) {
  KelvoPdf* fresh = create("empty.pdf");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(uClosePDF(fresh), 0);

  // A refused append adds nothing: an existing file of the name stays as it was.
  ASSERT_TRUE(writeBytes(path("kept.pdf"), {'k', 'e', 'e', 'p'}));
  KelvoPdf* pdf = create("kept.pdf");
  ASSERT_NE(pdf, nullptr);
  // A JPEG has only page 0, so page 5 is refused, and the close then returns 0 because there are
  // no pages.
  EXPECT_EQ(append(pdf, makeJpeg(8, 8, kRed, kRed), 2, 5), 0);
  EXPECT_EQ(uClosePDF(pdf), 0);
  // Neither a hidden work file nor a new file remains, and the old file keeps its bytes.
  EXPECT_EQ(listing(), std::vector<std::string>{"kept.pdf"});
  EXPECT_EQ(readBytes(path("kept.pdf")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(PdfWriterTest, FailedCompletionLeavesNothingBehind) {
  KelvoPdf* pdf = create("taken.pdf");
  ASSERT_NE(pdf, nullptr);
  ASSERT_EQ(append(pdf, makeJpeg(16, 16, kRed, kRed), 0, -1), 1);
  // Meanwhile a folder that is not empty has taken the name: the document cannot go there.
  fs::create_directory(path("taken.pdf"));
  ASSERT_TRUE(writeBytes(path("taken.pdf/inside"), {'x'}));
  EXPECT_EQ(uClosePDF(pdf), 0);
  EXPECT_EQ(listing(), std::vector<std::string>{"taken.pdf"});
  EXPECT_TRUE(fs::is_directory(path("taken.pdf")));
}

#ifdef KELVO_TEST_WITH_IMAGE
TEST_F(PdfWriterTest, BmpAndGifBecomePages) {
  KelvoPdf* pdf = create("bitmaps.pdf");
  ASSERT_NE(pdf, nullptr);
  // 100 x 50 pixels at 96 dpi gives 75 x 37.5 points, and rendering at 96 dpi returns the original
  // 100 pixels. The GIF has no resolution, so it becomes 4 x 2 points. Its pure colours are
  // checked with tolerance 0.
  EXPECT_EQ(append(pdf, makeBmp(100, 50, kGreen, 96, 96), 1, -1), 1);
  EXPECT_EQ(append(pdf, smallGif(), 0, 0), 1);
  EXPECT_EQ(append(pdf, smallGif(), 5, 1), 0);  // a GIF gives one page
  ASSERT_EQ(uClosePDF(pdf), 1);

  const std::string out = path("bitmaps.pdf");
  const PdfInfo info = pdfInfo(out);
  ASSERT_EQ(info.pages, 2);
  expectSize(info.sizes[0], 75, 37.5);
  expectSize(info.sizes[1], 4, 2);
  EXPECT_TRUE(qpdfCheck(out));
  const Raster bmp = renderPage(out, 1, 96);
  ASSERT_EQ(bmp.width, 100);
  EXPECT_TRUE(near(bmp.at(50, 25), kGreen.r, kGreen.g, kGreen.b, 0));
  const Raster gif = renderPage(out, 2, 72);
  ASSERT_EQ(gif.width, 4);
  EXPECT_TRUE(near(gif.at(0, 0), 255, 0, 0, 0));
  EXPECT_TRUE(near(gif.at(3, 1), 0, 0, 255, 0));
}
#endif

}  // namespace
