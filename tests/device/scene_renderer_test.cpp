// SPDX-License-Identifier: MIT
// The virtual camera's scene: ground truth that matches the picture, scripts, noise, barcodes.
#include "device/scene_renderer.h"

#include <cairo.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/camera_folder.h"
#include "device/ean13.h"

namespace kelvo {
namespace {

// Pixels are 4 bytes each, rows width * 4 bytes apart, the stride render passes to the renderer.
// luma weights bytes 0 and 2 once and byte 1 twice, giving 0 to 255.
struct Picture {
  int32_t width, height;
  std::vector<uint8_t> px;
  explicit Picture(const SceneOptions& o)
      : width(o.width), height(o.height), px(size_t(o.width) * o.height * 4) {}
  int luma(double x, double y) const {
    // The size_t casts truncate x and y, so callers must pass non-negative coordinates inside the
    // picture.
    const uint8_t* p = px.data() + (size_t(y) * size_t(width) + size_t(x)) * 4;
    return (p[0] + 2 * p[1] + p[2]) / 4;
  }
};

Picture render(SceneRenderer& scene, double t, uint32_t frame = 0) {
  Picture p(scene.options());
  scene.render(t, frame, p.px.data(), p.width * 4);
  return p;
}

TEST(Ean13, CheckDigitAndModules) {
  // Digits at odd positions weigh 1 and at even positions 3: 4+0+3+1+3+9 = 20 plus 3 *
  // (0+6+8+3+3+3) = 69 gives 89, and (10 - 9) % 10 = 1. Five digits are not twelve, hence -1.
  EXPECT_EQ(ean13CheckDigit("400638133393"), 1);
  EXPECT_EQ(ean13CheckDigit("12345"), -1);
  std::vector<bool> m = ean13Modules("4006381333931");
  // 95 modules are 3 start guard, 42 left digits, 5 centre guard, 42 right digits and 3 end guard,
  // so the centre guard begins at module 45.
  ASSERT_EQ(m.size(), 95u);
  EXPECT_TRUE(m[0] && !m[1] && m[2]);                  // start guard
  EXPECT_TRUE(!m[45] && m[46] && !m[47]);              // centre guard
  EXPECT_TRUE(ean13Modules("4006381333932").empty());  // wrong check digit
}

TEST(SceneRenderer, CornersOfTheTruthBoundThePaper) {
  SceneOptions o;
  o.width = 640;
  o.height = 480;
  o.noise = 0;
  o.documents = 2;
  SceneRenderer scene(o);
  Picture p = render(scene, 0);
  std::vector<DocumentTruth> docs = scene.documents(0);
  ASSERT_EQ(docs.size(), 2u);
  for (const DocumentTruth& d : docs) {
    double cx = 0, cy = 0;
    for (const KelvoPoint& c : d.corners) {
      ASSERT_TRUE(c.x > 0 && c.x < o.width && c.y > 0 && c.y < o.height);
      // The mean of the four corners is a point inside the sheet.
      cx += c.x / 4.0;
      cy += c.y / 4.0;
    }
    // A little inside each corner is paper; a little outside is desk.
    for (const KelvoPoint& c : d.corners) {
      const double dx = cx - c.x, dy = cy - c.y;
      // Stepping 6 percent of the way towards that centre lands on paper (bright); the same step
      // outwards lands on the desk (darker).
      EXPECT_GT(p.luma(c.x + dx * 0.06, c.y + dy * 0.06), 170);
      EXPECT_LT(p.luma(c.x - dx * 0.06, c.y - dy * 0.06), 150);
    }
    EXPECT_EQ(d.barcode.size(), 13u);
    EXPECT_FALSE(d.lines.empty());
  }
  // Top-left, top-right, bottom-right, bottom-left.
  EXPECT_LT(docs[0].corners[0].x, docs[0].corners[1].x);
  EXPECT_LT(docs[0].corners[1].y, docs[0].corners[2].y);
}

TEST(SceneRenderer, ScriptsMoveOnlyDuringTheirTime) {
  struct Case {
    SceneScript script;
    size_t docsBefore, docsAfter;
    bool sameAfter;  // the picture after the script equals the one before
  };
  // Each script is sampled before (0.5 s and 0.9 s), during (2.0 s) and after (3.5 s) its motion.
  const Case cases[] = {
      {SceneScript::Still, 1, 1, true},
      {SceneScript::HandEnters, 1, 1, true},
      {SceneScript::PageTurned, 1, 1, false},
      {SceneScript::SecondDocument, 1, 2, false},
  };
  for (const Case& c : cases) {
    SceneOptions o;
    o.width = 320;
    o.height = 240;
    o.noise = 0;
    o.script = c.script;
    SceneRenderer scene(o);
    const Picture before = render(scene, 0.5);
    // With noise off, two frames before the motion must be byte-identical.
    EXPECT_EQ(render(scene, 0.9).px, before.px);
    const Picture during = render(scene, 2.0);
    EXPECT_EQ(scene.inMotion(2.0), c.script != SceneScript::Still);
    EXPECT_EQ(during.px != before.px, c.script != SceneScript::Still);
    EXPECT_EQ(scene.handVisible(2.0), c.script == SceneScript::HandEnters);
    const Picture after = render(scene, 3.5);
    // A hand that leaves restores the exact picture; a turned page or a second document leaves it
    // changed.
    EXPECT_EQ(after.px == before.px, c.sameAfter);
    EXPECT_EQ(scene.documents(0.5).size(), c.docsBefore);
    EXPECT_EQ(scene.documents(3.5).size(), c.docsAfter);
    if (c.script == SceneScript::PageTurned) {
      EXPECT_NE(scene.documents(0.5)[0].barcode, scene.documents(3.5)[0].barcode);
    }
  }
}

TEST(SceneRenderer, NoiseChangesWithTheFrameNumberOnly) {
  SceneOptions o;
  o.width = 160;
  o.height = 120;
  o.noise = 3;
  SceneRenderer scene(o);
  const Picture a = render(scene, 0.1, 7), b = render(scene, 0.1, 7), c = render(scene, 0.1, 8);
  EXPECT_EQ(a.px, b.px);
  ASSERT_NE(a.px, c.px);
  int most = 0;
  for (size_t i = 0; i < a.px.size(); ++i) most = std::max(most, std::abs(a.px[i] - c.px[i]));
  // Two noise draws of at most 3 each can differ by at most 6 per byte.
  EXPECT_LE(most, 6);
}

TEST(SceneRenderer, PrintedBarcodeReadsBackWithAnIndependentReader) {
  // The test skips when zbarimg is not installed instead of failing.
  if (std::system("command -v zbarimg > /dev/null 2>&1") != 0) GTEST_SKIP() << "zbarimg missing";
  SceneOptions o;
  o.width = 1600;
  o.height = 1200;
  o.noise = 2;
  SceneRenderer scene(o);
  Picture p = render(scene, 0);
  test::CameraFolder dir;
  const std::string png = dir.file("scene.png");
  // The surface wraps the pixel vector in place with the same width * 4 stride, so it must be
  // destroyed before p goes away.
  cairo_surface_t* s = cairo_image_surface_create_for_data(p.px.data(), CAIRO_FORMAT_RGB24, p.width,
                                                           p.height, p.width * 4);
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  FILE* zbar = popen(("zbarimg --quiet --raw '" + png + "' 2>/dev/null").c_str(), "r");
  ASSERT_NE(zbar, nullptr);
  char line[128] = {};
  const bool read = std::fgets(line, sizeof line, zbar) != nullptr;
  pclose(zbar);
  ASSERT_TRUE(read);
  // --raw prints just the decoded digits; the first 13 characters are compared, dropping the
  // trailing newline.
  EXPECT_EQ(std::string(line).substr(0, 13), scene.documents(0)[0].barcode);
}

}  // namespace
}  // namespace kelvo
