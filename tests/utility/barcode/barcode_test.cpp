// SPDX-License-Identifier: MIT
// Barcode reader on fixtures made by qrencode and zint, in colour and grey, with and without ROI.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "kelvo/image.h"
#include "kelvo/utility.h"

namespace fs = std::filesystem;

namespace {

struct ImageDeleter {
  void operator()(KelvoImage* image) const { iReleaseImage(image); }
};
using Image = std::unique_ptr<KelvoImage, ImageDeleter>;

class TempDir : public kelvo::test::TempDir {
 public:
  TempDir() : kelvo::test::TempDir("kelvo-barcode") {}
};

// Runs a fixture tool; its chatter on stderr is dropped.
void make(const std::string& command) {
  ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
}

Image loadColour(const fs::path& path) { return Image(iLoadImage(path.u16string().c_str(), 1, 0)); }

// An 8-bit grey copy of a colour image.
Image greyOf(const KelvoImage* colour) {
  Image grey(iCreateImage(iGetImageWidth(colour), iGetImageHeight(colour), KELVO_IMAGE_GRAY));
  EXPECT_EQ(iCopyImage(grey.get(), colour), 1);
  return grey;
}

struct Symbol {
  int type;
  std::u16string text;
  std::vector<KelvoPoint> points;
};

// Everything the getters report about a result.
std::vector<Symbol> symbolsOf(KelvoBarcode* result) {
  std::vector<Symbol> out;
  const int count = uGetBarcodeCount(result);
  for (int i = 0; i < count; ++i) {
    Symbol s;
    s.type = uGetBarcodeType(result, i);
    const int size = uGetBarcodeData(result, i, nullptr);
    EXPECT_GE(size, 1);
    // One spare unit after the text shows where the writing stops.
    std::u16string buffer(size_t(size) + 1, u'#');
    EXPECT_EQ(uGetBarcodeData(result, i, buffer.data()), size);
    EXPECT_EQ(buffer[size_t(size) - 1], u'\0');
    EXPECT_EQ(buffer[size_t(size)], u'#');
    s.text = buffer.substr(0, size_t(size) - 1);
    const int n = uGetBarcodeLocation(result, i, nullptr);
    EXPECT_GT(n, 0);
    s.points.resize(size_t(std::max(n, 0)));
    EXPECT_EQ(uGetBarcodeLocation(result, i, s.points.data()), n);
    out.push_back(s);
  }
  return out;
}

class BarcodeReader : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = uCreateBarcodeMgr();
    ASSERT_NE(manager_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(uReleaseBarcodeMgr(manager_), 1); }

  // Scans image and returns its symbols; the result is released.
  std::vector<Symbol> scan(KelvoImage* image) {
    KelvoBarcode* result = uDiscernBarcode(manager_, image);
    EXPECT_NE(result, nullptr);
    if (result == nullptr) return {};
    auto symbols = symbolsOf(result);
    EXPECT_EQ(uReleaseBarcode(result), 1);
    return symbols;
  }

  TempDir dir_;
  KelvoBarcodeMgr* manager_ = nullptr;
};

struct Fixture {
  const char* name;
  const char* command;  // writes OUT
  int type;
  const char16_t* text;
};

const Fixture kFixtures[] = {
    {"qr",
     "qrencode -s 6 -m 4 --foreground=1F3A93 --background=FFF3C0 -o OUT "
     "'KELVO https://kelvo.example/scan?id=42'",
     KELVO_BARCODE_QRCODE, u"KELVO https://kelvo.example/scan?id=42"},
    {"qr-chinese", "qrencode -s 6 -m 4 -o OUT '扫描文档 Kelvo 测试'", KELVO_BARCODE_QRCODE,
     u"扫描文档 Kelvo 测试"},
    {"ean13", "zint -b 13 --fg=8B0000 --bg=F0FFF0 -d 590123412345 -o OUT", KELVO_BARCODE_EAN13,
     u"5901234123457"},
    {"code128", "zint -b 20 -d 'KELVO-128 test' -o OUT", KELVO_BARCODE_CODE128, u"KELVO-128 test"},
};

TEST_F(BarcodeReader, DecodesFixturesInColourAndGrey) {
  for (const Fixture& f : kFixtures) {
    SCOPED_TRACE(f.name);
    const fs::path file = dir_.path() / (std::string(f.name) + ".png");
    std::string command = f.command;
    command.replace(command.find("OUT"), 3, file.string());
    make(command);
    Image colour = loadColour(file);
    ASSERT_NE(colour, nullptr);
    ASSERT_EQ(iGetImageType(colour.get()), KELVO_IMAGE_COLOR);
    Image grey = greyOf(colour.get());
    for (KelvoImage* image : {colour.get(), grey.get()}) {
      SCOPED_TRACE(iGetImageType(image) == KELVO_IMAGE_COLOR ? "colour" : "grey");
      const auto symbols = scan(image);
      ASSERT_EQ(symbols.size(), 1u);
      EXPECT_EQ(symbols[0].type, f.type);
      EXPECT_TRUE(symbols[0].text == f.text);
      for (const KelvoPoint& p : symbols[0].points) {
        EXPECT_TRUE(p.x >= 0 && p.x < iGetImagePitch(image) && p.y >= 0 &&
                    p.y < iGetImageHeight(image))
            << p.x << "," << p.y;
      }
    }
  }
}

// A page with a QR Code on the left and an EAN-13 on the right. The region of interest limits
// the scan, and outline points count from the region's left and top edges.
TEST_F(BarcodeReader, ScansTheRegionOfInterestOnly) {
  make("qrencode -s 6 -m 4 -o " + (dir_.path() / "qr.png").string() + " 'left side'");
  make("zint -b 13 -d 400638133393 -o " + (dir_.path() / "ean.png").string());
  Image qr = loadColour(dir_.path() / "qr.png");
  Image ean = loadColour(dir_.path() / "ean.png");
  ASSERT_TRUE(qr && ean);

  Image page(iCreateImage(800, 400, KELVO_IMAGE_COLOR));
  ASSERT_EQ(iReverseImage(page.get(), page.get()), 1);  // white
  const KelvoRect qrAt{40, 100, 40 + iGetImageWidth(qr.get()), 100 + iGetImageHeight(qr.get())};
  const KelvoRect eanAt{450, 150, 450 + iGetImageWidth(ean.get()),
                        150 + iGetImageHeight(ean.get())};
  ASSERT_EQ(iSetImageROI(page.get(), &qrAt), 1);
  ASSERT_EQ(iCopyImage(page.get(), qr.get()), 1);
  ASSERT_EQ(iSetImageROI(page.get(), &eanAt), 1);
  ASSERT_EQ(iCopyImage(page.get(), ean.get()), 1);
  ASSERT_EQ(iResetImageROI(page.get()), 1);
  Image greyPage = greyOf(page.get());

  const auto whole = scan(page.get());
  ASSERT_EQ(whole.size(), 2u);
  const auto wholeQr = std::find_if(whole.begin(), whole.end(),
                                    [](const Symbol& s) { return s.type == KELVO_BARCODE_QRCODE; });
  ASSERT_NE(wholeQr, whole.end());

  const KelvoRect leftRoi{20, 60, 420, 380};
  const KelvoRect rightRoi{430, 120, 720, 300};
  for (KelvoImage* image : {page.get(), greyPage.get()}) {
    SCOPED_TRACE(iGetImageType(image) == KELVO_IMAGE_COLOR ? "colour" : "grey");
    const int pitch = iGetImagePitch(image);
    const std::vector<unsigned char> before(iGetImageBits(image),
                                            iGetImageBits(image) + pitch * 400);
    ASSERT_EQ(iSetImageROI(image, &leftRoi), 1);
    const auto left = scan(image);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].type, KELVO_BARCODE_QRCODE);
    EXPECT_TRUE(left[0].text == u"left side");
    // The same corners as in the whole page, moved by the region's origin (y from the top).
    ASSERT_EQ(left[0].points.size(), wholeQr->points.size());
    for (size_t i = 0; i < left[0].points.size(); ++i) {
      EXPECT_NEAR(left[0].points[i].x, wholeQr->points[i].x - leftRoi.left, 1);
      EXPECT_NEAR(left[0].points[i].y, wholeQr->points[i].y - leftRoi.top, 1);
    }

    ASSERT_EQ(iSetImageROI(image, &rightRoi), 1);
    const auto right = scan(image);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].type, KELVO_BARCODE_EAN13);
    EXPECT_TRUE(right[0].text == u"4006381333931");
    iResetImageROI(image);
    // The scanned image itself is not changed.
    EXPECT_TRUE(std::equal(before.begin(), before.end(), iGetImageBits(image)));
  }
}

TEST_F(BarcodeReader, ImageWithoutBarcodesGivesAnEmptyResult) {
  Image blank(iCreateImage(321, 123, KELVO_IMAGE_COLOR));
  KelvoBarcode* result = uDiscernBarcode(manager_, blank.get());
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(uGetBarcodeCount(result), 0);
  char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
  KelvoPoint points[1] = {{7, 7}};
  EXPECT_EQ(uGetBarcodeData(result, 0, buffer), -1);
  EXPECT_EQ(uGetBarcodeType(result, 0), -1);
  EXPECT_EQ(uGetBarcodeLocation(result, 0, points), -1);
  EXPECT_EQ(uGetBarcodeData(result, -1, nullptr), -1);
  EXPECT_EQ(buffer[0], u'#');
  EXPECT_EQ(points[0].x, 7);
  EXPECT_EQ(uReleaseBarcode(result), 1);
}

TEST_F(BarcodeReader, ResultsAndManagerAreReleasedInOrder) {
  make("qrencode -s 4 -o " + (dir_.path() / "a.png").string() + " first");
  Image image = loadColour(dir_.path() / "a.png");
  KelvoBarcode* first = uDiscernBarcode(manager_, image.get());
  KelvoBarcode* second = uDiscernBarcode(manager_, image.get());
  ASSERT_TRUE(first && second);
  // The image may go once scanned: the symbols live in the result.
  image.reset();

  EXPECT_EQ(uReleaseBarcodeMgr(manager_), 0);  // results still live
  EXPECT_EQ(uReleaseBarcode(first), 1);
  EXPECT_EQ(uReleaseBarcode(first), 0);  // already released
  EXPECT_EQ(uGetBarcodeCount(first), -1);
  EXPECT_EQ(uReleaseBarcodeMgr(manager_), 0);
  ASSERT_EQ(uGetBarcodeCount(second), 1);
  char16_t text[16];
  EXPECT_EQ(uGetBarcodeData(second, 0, text), 6);
  EXPECT_TRUE(std::u16string(text) == u"first");
  EXPECT_EQ(uReleaseBarcode(second), 1);
  // TearDown releases the manager, now with 1.
}

TEST_F(BarcodeReader, NullAndInvalidArgumentsAreRefused) {
  Image image(iCreateImage(16, 16, KELVO_IMAGE_GRAY));
  EXPECT_EQ(uDiscernBarcode(nullptr, image.get()), nullptr);
  EXPECT_EQ(uDiscernBarcode(manager_, nullptr), nullptr);
  EXPECT_EQ(uReleaseBarcodeMgr(nullptr), 0);
  EXPECT_EQ(uReleaseBarcode(nullptr), 0);
  EXPECT_EQ(uGetBarcodeCount(nullptr), -1);
  EXPECT_EQ(uGetBarcodeData(nullptr, 0, nullptr), -1);
  EXPECT_EQ(uGetBarcodeType(nullptr, 0), -1);
  EXPECT_EQ(uGetBarcodeLocation(nullptr, 0, nullptr), -1);
  // A released manager is not used again.
  KelvoBarcodeMgr* other = uCreateBarcodeMgr();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(uReleaseBarcodeMgr(other), 1);
  EXPECT_EQ(uReleaseBarcodeMgr(other), 0);
  EXPECT_EQ(uDiscernBarcode(other, image.get()), nullptr);
}

// The decoder beside KelvoUtility is taken before the system's: a copy of the library placed next
// to an incomplete decoder refuses to make a manager, and next to a file that does not load it
// falls back to the system's decoder.
TEST(BarcodeDecoderLibrary, BesideTheLibraryFirstAndComplete) {
  struct Case {
    const char* name;
    bool stub;  // else an empty file
    bool expectManager;
  };
  for (const Case& c : {Case{"incomplete decoder beside", true, false},
                        Case{"unloadable file beside", false, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::copy_file(KELVO_UTILITY_FILE, dir.path() / "libKelvoUtility.so.1");
    if (c.stub) {
      fs::copy_file(KELVO_ZBAR_STUB_FILE, dir.path() / "libzbar.so.0");
    } else {
      FILE* f = fopen((dir.path() / "libzbar.so.0").c_str(), "w");
      fclose(f);
    }
    void* copy = dlopen((dir.path() / "libKelvoUtility.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << dlerror();
    auto create = reinterpret_cast<decltype(&uCreateBarcodeMgr)>(dlsym(copy, "uCreateBarcodeMgr"));
    auto release =
        reinterpret_cast<decltype(&uReleaseBarcodeMgr)>(dlsym(copy, "uReleaseBarcodeMgr"));
    ASSERT_TRUE(create && release);
    KelvoBarcodeMgr* manager = create();
    EXPECT_EQ(manager != nullptr, c.expectManager);
    if (manager) {
      EXPECT_EQ(release(manager), 1);
    }
    // The copy stays loaded: its static objects live until the process ends.
  }
}

}  // namespace
