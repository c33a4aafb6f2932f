// SPDX-License-Identifier: MIT
// Back buffers: painting, constant-alpha blending, kit text, and presenting read back from the
// server pixel for pixel.

#include "ui/painter.h"
#include "ui/surface.h"
#include "ui/text_renderer.h"
#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

using DrawingTest = UiFixture;

// A picture with fills, a pen, a clipped fill, single pixels and a blend, so that every byte
// of every pixel varies.
void paintPattern(Surface& surface) {
  Painter p(surface);
  // Each 8 × 8 tile takes its colour from its corner: x as red, y as green and their mean as blue,
  // each cast to uint8_t so values wrap, e.g. the tile at x = 264, y = 16 is red 8, green 16, blue
  // 140.
  for (int y = 0; y < surface.height(); y += 8)
    for (int x = 0; x < surface.width(); x += 8)
      p.fillRect({x, y, x + 8, y + 8}, Color{static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                                             static_cast<uint8_t>((x + y) / 2)});
  // The last point repeats the first so the 3-pixel pen closes the triangle.
  KelvoPoint line[] = {{10, 10}, {200, 30}, {60, 150}, {10, 10}};
  p.polyline(line, 4, 3, Color{255, 0, 0});
  // The clip cuts this oversized fill down to the 40 × 20 rectangle, which the presenting test
  // reads back as 0x010203 at (120, 110).
  p.setClip({100, 100, 140, 120});
  p.fillRect({0, 0, 1000, 1000}, Color{1, 2, 3});
  p.resetClip();
  p.setPixel(5, 200, Color{9, 8, 7});
}

TEST_F(DrawingTest, PresentedBufferReadsBackPixelForPixel) {
  window = make();
  settle();
  Surface buffer(window->clientWidth(), window->clientHeight());
  paintPattern(buffer);
  window->present(buffer);
  XSync(driver.display(), False);
  // Only the 320 × 240 area is read back; the low 24 bits are compared because the buffer's pixels
  // are 0xRRGGBB and the server's upper byte is ignored.
  XImage* image = XGetImage(driver.display(), window->id(), 0, 0, 320, 240, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int differences = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      if ((XGetPixel(image, x, y) & 0xffffff) != buffer.pixel(x, y)) ++differences;
  XDestroyImage(image);
  EXPECT_EQ(differences, 0);
  // Spot checks: the single pixel Color{9, 8, 7} and the clipped fill survived presenting.
  EXPECT_EQ(driver.pixel(window->id(), 5, 200), 0x090807u);
  EXPECT_EQ(driver.pixel(window->id(), 120, 110), 0x010203u);
}

TEST_F(DrawingTest, PresentingAPartLeavesTheRestAlone) {
  window = make();
  settle();
  Surface first(320, 240);
  Painter(first).fillRect({0, 0, 320, 240}, Color{10, 20, 30});
  window->present(first);
  Surface second(320, 240);
  Painter(second).fillRect({0, 0, 320, 240}, Color{200, 100, 50});
  // The rectangle's right and bottom edges are exclusive: (59, 69) takes the second colour
  // 0xc86432, while (60, 69) and (39, 50) keep the first, 0x0a141e.
  KelvoRect part{40, 50, 60, 70};
  window->present(second, &part);
  XSync(driver.display(), False);
  EXPECT_EQ(driver.pixel(window->id(), 40, 50), 0xc86432u);
  EXPECT_EQ(driver.pixel(window->id(), 59, 69), 0xc86432u);
  EXPECT_EQ(driver.pixel(window->id(), 60, 69), 0x0a141eu);
  EXPECT_EQ(driver.pixel(window->id(), 39, 50), 0x0a141eu);
}

TEST_F(DrawingTest, ExposedWindowAsksForItsPicture) {
  window = make();
  settle();
  // Events from mapping and settling are dropped, so the Paint counted below comes only from the
  // uncovering.
  events.clear();
  // Another window over the kit window goes away: the uncovered part must be copied again.
  ::Window cover = XCreateSimpleWindow(driver.display(), driver.root(), 120, 100, 50, 40, 0, 0, 0);
  XSetWindowAttributes a{};
  // With override_redirect the window manager neither moves nor decorates the cover, so it lands
  // exactly at (120, 100) on the root.
  a.override_redirect = True;
  XChangeWindowAttributes(driver.display(), cover, CWOverrideRedirect, &a);
  XMapRaised(driver.display(), cover);
  XSync(driver.display(), False);
  XDestroyWindow(driver.display(), cover);
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::Paint) > 0; }));
  // The last Paint rectangle, in window coordinates, must at least span (20, 20) to (70, 60).
  KelvoRect r = only({EventType::Paint}).back().rect;
  EXPECT_LE(r.left, 20);
  EXPECT_LE(r.top, 20);
  EXPECT_GE(r.right, 70);
  EXPECT_GE(r.bottom, 60);
}

TEST(PainterTest, ConstantAlphaBlendDarkensTo75Of255) {
  Surface back(20, 20);
  Painter(back).fillRect({0, 0, 20, 20}, Color{255, 255, 255});
  Surface scratch(20, 20);  // black
  Painter p(back);
  // With alpha 180 the back keeps the weight 255 − 180 = 75, and black adds nothing, so white
  // becomes 75.
  p.blendFrom(scratch, {5, 5, 15, 15}, 180);
  EXPECT_EQ(back.pixel(10, 10), 0x4b4b4bu);  // 255 * 75 / 255 = 75
  EXPECT_EQ(back.pixel(2, 2), 0xffffffu);    // outside the rectangle
}

TEST(PainterTest, EvenAndOddPensCoverWholePixels) {
  Surface s(20, 20);
  Painter p(s);
  KelvoPoint border[] = {{0, 0}, {19, 1}, {19, 19}, {1, 19}, {0, 0}};
  // A 2-pixel pen along the border stays within one column of each edge, so columns 0, 18 and 19
  // are green and columns 2, 17 and 10 stay black.
  p.polyline(border, 5, 2, Color{0, 255, 0});
  EXPECT_EQ(s.pixel(0, 10), 0x00ff00u);
  EXPECT_EQ(s.pixel(2, 10), 0u);  // a 2-pixel pen on the edge reaches at most one column in
  EXPECT_EQ(s.pixel(18, 10), 0x00ff00u);
  EXPECT_EQ(s.pixel(19, 10), 0x00ff00u);
  EXPECT_EQ(s.pixel(17, 10), 0u);
  EXPECT_EQ(s.pixel(10, 10), 0u);
}

TEST(TextTest, ChineseTextHasGlyphsFromAnInstalledFace) {
  Surface s(300, 60);
  Painter p(s);
  p.fillRect({0, 0, 300, 60}, Color{128, 128, 128});
  KelvoFont font = makeFont(u"微软雅黑", 20, 8, 600);
  const std::u16string text = u"确定删除选中的文件/文件夹？";
  TextRenderer renderer(p.context(), font, text);
  // Zero unknown glyphs means the installed faces cover every character of the text.
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(renderer.layout()), 0);
  EXPECT_GT(renderer.width(), 100);
  EXPECT_LE(renderer.height(), 30);
  renderer.drawIn({0, 0, 300, 60}, kTextCenter | kTextVCenter, Color{250, 250, 250});
  int light = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 300; ++x)
      if (s.pixel(x, y) == 0xfafafau) ++light;
  EXPECT_GT(light, 100);
}

TEST(TextTest, WidthScalesTheTextHorizontally) {
  Surface s(400, 60);
  Painter p(s);
  KelvoFont narrow = makeFont(u"Times New Roman", 40, 10, 700);
  KelvoFont wide = makeFont(u"Times New Roman", 40, 20, 700);
  TextRenderer a(p.context(), narrow, u"125%");
  TextRenderer b(p.context(), wide, u"125%");
  // Doubling the width argument from 10 to 20 doubles the advance within 3 pixels and leaves the
  // line height unchanged.
  EXPECT_NEAR(b.width(), 2 * a.width(), 3);
  EXPECT_EQ(a.height(), b.height());
}

}  // namespace
}  // namespace kelvo::ui::test
