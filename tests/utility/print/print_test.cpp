// SPDX-License-Identifier: MIT
// Printing: placement on the default media, turning, refusals, and the job that reaches cupsd.
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kelvo/image.h"
#include "kelvo/utility.h"
#include "utility/pdf/pdf_probe.h"
#include "utility/print/cups_server.h"

using namespace kelvo::test;

namespace {

constexpr int kDeviceDpi = 300;  // the test printer's resolution
constexpr int kSheetDpi = 60;    // enough to see where the quarters of an image landed
constexpr int kTolerance = 40;

struct Colour {
  int r, g, b;
};
constexpr Colour kRed{230, 20, 20};
constexpr Colour kGreen{20, 200, 20};
constexpr Colour kBlue{20, 20, 230};
constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using ImagePtr = std::unique_ptr<KelvoImage, ImageDeleter>;

// An image in four quarters: red top left, green top right, blue bottom left, black bottom
// right, so that the rendered page shows both the placement and the orientation.
ImagePtr quarterImage(int width, int height, int xDpi, int yDpi) {
  ImagePtr image(iCreateImage(width, height, KELVO_IMAGE_COLOR));
  if (!image) return image;
  unsigned char* bits = iGetImageBits(image.get());
  const int pitch = iGetImagePitch(image.get());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool right = x >= width / 2;
      const bool bottom = y >= height / 2;
      const Colour c = bottom ? (right ? kBlack : kBlue) : (right ? kGreen : kRed);
      unsigned char* p = bits + static_cast<size_t>(y) * pitch + 3 * x;
      p[0] = static_cast<unsigned char>(c.b);
      p[1] = static_cast<unsigned char>(c.g);
      p[2] = static_cast<unsigned char>(c.r);
    }
  }
  iSetImageDPI(image.get(), xDpi, yDpi);
  return image;
}

// A rectangle in pixels of the rendered sheet.
struct Rect {
  int x, y, width, height;
};

void expectColour(const Raster& page, int x, int y, Colour c, const char* what) {
  if (x < 0 || y < 0 || x >= page.width || y >= page.height) return;  // off the sheet
  const uint8_t* p = page.at(x, y);
  EXPECT_TRUE(near(p, c.r, c.g, c.b, kTolerance))
      << what << " at " << x << "," << y << " is " << int{p[0]} << "," << int{p[1]} << ","
      << int{p[2]};
}

// Which quarter of the image shows in each quarter of its rectangle.
struct Quarters {
  Colour topLeft, topRight, bottomLeft, bottomRight;
};

Quarters quartersOf(bool turned) {
  // Turned left, the image's top right quarter comes to the top left, and so on round.
  return turned ? Quarters{kGreen, kBlack, kRed, kBlue} : Quarters{kRed, kGreen, kBlue, kBlack};
}

// The quarters of the image inside rect, seen a quarter inside each corner.
void expectQuarters(const Raster& page, Rect r, bool turned) {
  const Quarters q = quartersOf(turned);
  const int left = r.x + r.width / 4;
  const int right = r.x + 3 * r.width / 4;
  const int top = r.y + r.height / 4;
  const int bottom = r.y + 3 * r.height / 4;
  expectColour(page, left, top, q.topLeft, "top left quarter");
  expectColour(page, right, top, q.topRight, "top right quarter");
  expectColour(page, left, bottom, q.bottomLeft, "bottom left quarter");
  expectColour(page, right, bottom, q.bottomRight, "bottom right quarter");
}

// The image's edges on the printable area, to the device pixel: the first and last column and
// row are the image's, the ones beyond are blank paper.
void expectEdges(const Raster& area, Rect r, bool turned) {
  const Quarters q = quartersOf(turned);
  const int top = r.y + r.height / 4;
  const int left = r.x + r.width / 4;
  expectColour(area, r.x, top, q.topLeft, "first column");
  expectColour(area, r.x - 1, top, kWhite, "column before");
  expectColour(area, r.x + r.width - 1, top, q.topRight, "last column");
  expectColour(area, r.x + r.width, top, kWhite, "column after");
  expectColour(area, left, r.y, q.topLeft, "first row");
  expectColour(area, left, r.y - 1, kWhite, "row above");
  expectColour(area, left, r.y + r.height - 1, q.bottomLeft, "last row");
  expectColour(area, left, r.y + r.height, kWhite, "row below");
}

class PrintTest : public ::testing::Test {
 protected:
  void startServer(const CupsServerOptions& options) {
    server_ = std::make_unique<CupsServer>(options);
    ASSERT_TRUE(server_->running()) << server_->error();
  }

  // Waits for the job and reads the printed file back.
  PdfInfo printed() {
    EXPECT_TRUE(server_->waitForJobs(30000)) << "the job did not finish";
    return pdfInfo(server_->outputPath());
  }

  std::unique_ptr<CupsServer> server_;
};

struct PlacementCase {
  const char* name;
  const char* media;
  int imageWidth;
  int imageHeight;
  int dpi;  // for uPrintImageByDPI; 0 prints with the sizes below
  int widthMm;
  int heightMm;
  Rect expected;  // in device pixels of the printable area
  bool turned;
  int areaWidth;  // the printable area in device pixels
  int areaHeight;
  int marginLeft;  // where it starts on the sheet, in device pixels
  int marginTop;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PrintPlacementTest : public PrintTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PrintPlacementTest, ImageLandsWhereTheArithmeticPutsIt) {
  const PlacementCase& c = GetParam();
  startServer({c.media, true});
  ImagePtr image = quarterImage(c.imageWidth, c.imageHeight, c.dpi, c.dpi);
  ASSERT_TRUE(image);

  KelvoPrinter* printer = uOpenPrinter();
  ASSERT_NE(printer, nullptr);
  const int result = c.dpi > 0 ? uPrintImageByDPI(printer, image.get())
                               : uPrintImage(printer, image.get(), c.widthMm, c.heightMm);
  EXPECT_EQ(result, 1);
  ASSERT_EQ(uClosePrinter(printer), 1);

  const PdfInfo info = printed();
  ASSERT_EQ(info.pages, 1);
  const bool a4 = std::strcmp(c.media, "A4") == 0;
  EXPECT_NEAR(info.sizes[0].width, a4 ? 595.28 : 612, 0.1);
  EXPECT_NEAR(info.sizes[0].height, a4 ? 841.89 : 792, 0.1);
  EXPECT_TRUE(qpdfCheck(server_->outputPath()));

  // The page as the device drew it: one raster of the printable area, checked to the pixel.
  const std::vector<Raster> rasters = extractImages(server_->outputPath(), 1, server_->folder());
  ASSERT_EQ(rasters.size(), 1u);
  ASSERT_EQ(rasters[0].width, c.areaWidth);
  ASSERT_EQ(rasters[0].height, c.areaHeight);
  expectQuarters(rasters[0], c.expected, c.turned);
  expectEdges(rasters[0], c.expected, c.turned);

  // The printable area in its place on the sheet, rendered coarsely by an independent reader.
  const Raster sheet = renderPage(server_->outputPath(), 1, kSheetDpi);
  ASSERT_FALSE(sheet.empty());
  const auto toSheet = [](int devicePixels) { return devicePixels * kSheetDpi / kDeviceDpi; };
  const Rect onSheet{toSheet(c.marginLeft + c.expected.x), toSheet(c.marginTop + c.expected.y),
                     toSheet(c.expected.width), toSheet(c.expected.height)};
  expectQuarters(sheet, onSheet, c.turned);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PrintPlacementTest,
    ::testing::Values(
        // A4 without margins: 2480 x 3507 device pixels, 210 x 297 mm.
        PlacementCase{"A4UprightCentred",
                      "A4",
                      1000,
                      500,
                      0,
                      100,
                      50,
                      {649, 1458, 1180, 590},
                      false,
                      2480,
                      3507,
                      0,
                      0},
        PlacementCase{"A4WiderThanThePageTurned",
                      "A4",
                      560,
                      300,
                      0,
                      280,
                      150,
                      {354, 100, 1771, 3306},
                      true,
                      2480,
                      3507,
                      0,
                      0},
        PlacementCase{"A4LargerBothWaysEqualAreasUpright",
                      "A4",
                      400,
                      400,
                      0,
                      400,
                      400,
                      {-1121, -608, 4723, 4723},
                      false,
                      2480,
                      3507,
                      0,
                      0},
        PlacementCase{"A4ByDpiFillsThePage",
                      "A4",
                      2480,
                      3508,
                      300,
                      0,
                      0,
                      {0, 0, 2480, 3507},
                      false,
                      2480,
                      3507,
                      0,
                      0},
        // Letter with 1/4 inch sides and 1/2 inch top and bottom: printable 2400 x 3000
        // device pixels, 203 x 254 mm, starting 75 and 150 device pixels into the sheet.
        PlacementCase{"LetterCentredOnThePrintableArea",
                      "Letter",
                      1000,
                      500,
                      0,
                      100,
                      50,
                      {608, 1204, 1182, 590},
                      false,
                      2400,
                      3000,
                      75,
                      150}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(PrintTest, RefusedCallsStartNoPage) {
  startServer({});
  ImagePtr image = quarterImage(200, 100, 0, 0);
  ImagePtr halfResolution = quarterImage(200, 100, 300, 0);
  ImagePtr good = quarterImage(400, 200, 100, 100);
  ASSERT_TRUE(image && halfResolution && good);

  KelvoPrinter* printer = uOpenPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(uPrintImageByDPI(printer, image.get()), 0);  // no resolution
  EXPECT_EQ(uPrintImageByDPI(printer, halfResolution.get()), 0);
  EXPECT_EQ(uPrintImageByDPI(printer, nullptr), 0);
  EXPECT_EQ(uPrintImage(printer, image.get(), 0, 50), 0);
  EXPECT_EQ(uPrintImage(printer, image.get(), 50, 0), 0);
  EXPECT_EQ(uPrintImage(printer, image.get(), -10, 50), 0);
  EXPECT_EQ(uPrintImage(printer, nullptr, 50, 50), 0);
  EXPECT_EQ(uPrintImage(nullptr, image.get(), 50, 50), 0);
  EXPECT_EQ(uPrintImageByDPI(nullptr, good.get()), 0);
  // Sizes no sheet has are refused rather than overflowing the placement arithmetic.
  EXPECT_EQ(uPrintImage(printer, image.get(), 2000000000, 2000000000), 0);

  // Each successful call is one page of the same job.
  EXPECT_EQ(uPrintImageByDPI(printer, good.get()), 1);
  EXPECT_EQ(uPrintImage(printer, image.get(), 50, 25), 1);
  ASSERT_EQ(uClosePrinter(printer), 1);
  EXPECT_EQ(uClosePrinter(nullptr), 0);

  const PdfInfo info = printed();
  EXPECT_EQ(info.pages, 2);
  EXPECT_TRUE(qpdfCheck(server_->outputPath()));
}

TEST_F(PrintTest, NoDefaultDestinationGivesNoPrinter) {
  startServer({"A4", false, true});
  EXPECT_EQ(uOpenPrinter(), nullptr);
}

TEST_F(PrintTest, JobThePrinterRefusesIsReportedOnClose) {
  startServer({"A4", true, false});
  ImagePtr image = quarterImage(200, 100, 0, 0);
  KelvoPrinter* printer = uOpenPrinter();
  ASSERT_NE(printer, nullptr);
  EXPECT_EQ(uPrintImage(printer, image.get(), 100, 50), 1);
  EXPECT_EQ(uClosePrinter(printer), 0);  // the handle is freed all the same
}

}  // namespace
