// SPDX-License-Identifier: MIT
// Drawing images onto Cairo contexts, the transparent colour, and reading contexts back.
#include <cairo.h>

#include <gtest/gtest.h>

#include "image_test_util.h"

namespace kelvo::test {
namespace {

struct Canvas {
  cairo_surface_t* surface;
  cairo_t* cr;
  Canvas(int w, int h, uint32_t argb) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr = cairo_create(surface);
    cairo_set_source_rgb(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                         (argb & 0xFF) / 255.0);
    cairo_paint(cr);
  }
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // 0xRRGGBB of a pixel.
  uint32_t at(int x, int y) {
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFF;
  }
};

// Left half red, right half blue, 40 x 20.
ImagePtr twoColours(int type = 1) {
  ImagePtr image(iCreateImage(40, 20, type));
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) {
      setPixel(image.get(), x, y, x < 20 ? Bgr{0, 0, 255} : Bgr{255, 0, 0});
    }
  }
  return image;
}

class ShowModes : public testing::TestWithParam<int> {};

// The ROI is scaled into the rectangle, and nothing outside the rectangle is touched.
TEST_P(ShowModes, DrawsTheRoiScaledIntoTheRectangle) {
  const int mode = GetParam();
  for (int size : {10, 80}) {  // shrinking and enlarging
    SCOPED_TRACE(size);
    Canvas canvas(200, 60, 0x00FF00);
    ImagePtr image = twoColours();
    ASSERT_EQ(iShowImage(image.get(), canvas.cr, 7, 5, size * 2, size / 2, mode), 1);
    const int right = 7 + size * 2, bottom = 5 + size / 2;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 200; ++x) {
        const bool inside = x >= 7 && x < right && y >= 5 && y < bottom;
        if (!inside) {
          ASSERT_EQ(canvas.at(x, y), 0x00FF00u) << x << "," << y;
        }
      }
    }
    EXPECT_EQ(canvas.at(7, 5), 0xFF0000u);
    EXPECT_EQ(canvas.at(right - 1, bottom - 1), 0x0000FFu);
  }
  // With a ROI on the blue half only blue is drawn.
  Canvas canvas(50, 50, 0x00FF00);
  ImagePtr image = twoColours();
  const KelvoRect blue{25, 0, 40, 20};
  iSetImageROI(image.get(), &blue);
  ASSERT_EQ(iShowImage(image.get(), canvas.cr, 0, 0, 30, 30, mode), 1);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(canvas.at(x, y), 0x0000FFu);
}

INSTANTIATE_TEST_SUITE_P(FastAndQuality, ShowModes, testing::Values(1, 2));

TEST(Drawing, GreyImagesDrawGrey) {
  Canvas canvas(10, 10, 0);
  ImagePtr image(iCreateImage(5, 5, 2));
  fill(image.get(), {0, 77, 0});
  ASSERT_EQ(iShowImage(image.get(), canvas.cr, 0, 0, 10, 10, 2), 1);
  EXPECT_EQ(canvas.at(4, 4), 0x4D4D4Du);
}

TEST(Drawing, TransparentColourIsLeftOut) {
  Canvas canvas(40, 40, 0x00FF00);
  ImagePtr photo(iCreateImage(10, 10, 1));
  fill(photo.get(), {255, 255, 255});                      // white background
  for (int y = 3; y < 7; ++y) {
    for (int x = 3; x < 7; ++x) setPixel(photo.get(), x, y, {0, 0, 128});  // dark red face
  }
  ASSERT_EQ(iTransparentShowImage(photo.get(), canvas.cr, 0, 0, 40, 40, 0x00FFFFFF, 2), 1);
  EXPECT_EQ(canvas.at(2, 2), 0x00FF00u);    // white left out: the canvas shows
  EXPECT_EQ(canvas.at(20, 20), 0x800000u);  // the face is drawn
  // A colour close to the key is not the key.
  setPixel(photo.get(), 0, 0, {254, 255, 255});
  Canvas second(10, 10, 0x00FF00);
  ASSERT_EQ(iTransparentShowImage(photo.get(), second.cr, 0, 0, 10, 10, 0x00FFFFFF, 2), 1);
  EXPECT_EQ(second.at(0, 0), 0xFFFFFEu);
  EXPECT_EQ(second.at(1, 0), 0x00FF00u);
}

TEST(Drawing, DrawImageReadsTheContextRectangle) {
  Canvas canvas(60, 40, 0xFFFFFF);
  cairo_set_source_rgb(canvas.cr, 1, 0, 0);
  cairo_rectangle(canvas.cr, 10, 10, 5, 5);
  cairo_fill(canvas.cr);
  ImagePtr image(iCreateImage(20, 20, 1));
  ASSERT_EQ(iDrawImage(image.get(), canvas.cr, 5, 5, 20, 20, 2), 1);
  EXPECT_EQ(pixelAt(image.get(), 0, 0), (Bgr{255, 255, 255}));
  EXPECT_EQ(pixelAt(image.get(), 5, 5), (Bgr{0, 0, 255}));
  EXPECT_EQ(pixelAt(image.get(), 9, 9), (Bgr{0, 0, 255}));
  EXPECT_EQ(pixelAt(image.get(), 10, 10), (Bgr{255, 255, 255}));
  // A grey image receives grey.
  ImagePtr grey(iCreateImage(20, 20, 2));
  ASSERT_EQ(iDrawImage(grey.get(), canvas.cr, 5, 5, 20, 20, 2), 1);
  EXPECT_NEAR(pixelAt(grey.get(), 6, 6).g, 76, 1);
}

TEST(Drawing, BadArgumentsFail) {
  Canvas canvas(10, 10, 0);
  ImagePtr image = twoColours();
  EXPECT_EQ(iShowImage(nullptr, canvas.cr, 0, 0, 10, 10, 1), 0);
  EXPECT_EQ(iShowImage(image.get(), nullptr, 0, 0, 10, 10, 1), 0);
  EXPECT_EQ(iShowImage(image.get(), canvas.cr, 0, 0, 0, 10, 1), 0);
  EXPECT_EQ(iTransparentShowImage(image.get(), canvas.cr, 0, 0, 10, -1, 0, 2), 0);
  EXPECT_EQ(iDrawImage(nullptr, canvas.cr, 0, 0, 10, 10, 2), 0);
  EXPECT_EQ(iDrawImage(image.get(), nullptr, 0, 0, 10, 10, 2), 0);
}

}  // namespace
}  // namespace kelvo::test

#include "image/cairo_bridge.h"

namespace kelvo::test {
namespace {

// The bridge the desktop libraries use: image to surface and back keeps every pixel, and a
// surface area is clipped to the surface.
TEST(CairoBridge, ImagesAndSurfacesRoundTrip) {
  ImagePtr image = twoColours();
  setPixel(image.get(), 3, 4, {1, 2, 3});
  const KelvoRect roi{2, 2, 30, 18};
  iSetImageROI(image.get(), &roi);
  image::CairoSurfacePtr surface = image::surfaceFromImage(image.get());
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(cairo_image_surface_get_width(surface.get()), 28);
  ImagePtr back(image::imageFromSurface(surface.get(), cv::Rect(-5, -5, 100, 100)));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(iGetImageWidth(back.get()), 28);
  ASSERT_EQ(iGetImageHeight(back.get()), 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 28; ++x) ASSERT_EQ(pixelAt(back.get(), x, y), pixelAt(image.get(), x + 2, y + 2));
  EXPECT_EQ(image::imageFromSurface(surface.get(), cv::Rect(40, 0, 5, 5)), nullptr);
}

}  // namespace
}  // namespace kelvo::test
