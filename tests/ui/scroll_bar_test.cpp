// SPDX-License-Identifier: MIT
// Scroll bars in a window's frame: line, page and thumb requests from clicks, hiding when the
// range is empty.
#include "ui_fixture.h"

namespace kelvo::ui::test {
namespace {

// Each test gets a kit window with scroll bars that fills the 320 x 240 application window. The
// bars stay hidden until a range is set, so the client area starts at the full 320 x 240.
class ScrollBarTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    // A skipped base setup has no application window, so nothing may be created.
    if (IsSkipped()) return;
    WindowOptions options;
    options.scrollBars = true;
    window = make(options);
    settle();
  }
  // The Scroll events recorded so far, in arrival order.
  std::vector<Event> scrolls() const { return only({EventType::Scroll}); }
  // Clicks at a window point, then pumps for up to a second until the last Scroll event is
  // EndScroll. The caller then reads the whole request sequence of that one click.
  void clickAt(int x, int y) {
    driver.moveTo(window->id(), x, y);
    driver.click();
    driver.pump(1000, [&] {
      auto s = scrolls();
      return !s.empty() && s.back().request == ScrollRequest::EndScroll;
    });
  }
};

TEST_F(ScrollBarTest, BarShowsWithARangeAndHidesWhenItIsEmpty) {
  EXPECT_EQ(window->clientWidth(), 320);
  // The vertical bar takes 16 pixels of width: 320 - 16 = 304. The width change comes as a single
  // Size of 304 x 240.
  window->setScrollInfo(ScrollBarKind::Vertical, 0, 10000, 3135, 0);
  EXPECT_TRUE(window->scrollInfo(ScrollBarKind::Vertical).visible);
  EXPECT_EQ(window->clientWidth(), 304);
  ASSERT_EQ(count(EventType::Size), 1);
  EXPECT_EQ(only({EventType::Size})[0].width, 304);
  EXPECT_EQ(only({EventType::Size})[0].height, 240);
  // The horizontal bar takes 16 pixels of height: 240 - 16 = 224.
  window->setScrollInfo(ScrollBarKind::Horizontal, 0, 10000, 5000, 0);
  EXPECT_EQ(window->clientHeight(), 224);
  // An empty range of 0..0 hides the vertical bar and gives its 16 pixels back to the width.
  window->setScrollRange(ScrollBarKind::Vertical, 0, 0);
  EXPECT_FALSE(window->scrollInfo(ScrollBarKind::Vertical).visible);
  EXPECT_EQ(window->clientWidth(), 320);
  EXPECT_EQ(only({EventType::Size}).back().width, 320);
  // A page as large as the range leaves nothing to scroll: the bar hides.
  window->setScrollInfo(ScrollBarKind::Horizontal, 0, 100, 200, 0);
  EXPECT_EQ(window->clientHeight(), 240);
}

TEST_F(ScrollBarTest, SizeHandlerThatChangesTheBarsSeesTheFinalSize) {
  // Content of 310 x 400 pixels: the vertical bar makes the window too narrow, so the
  // horizontal bar follows from inside the first Size; the last Size has the final client size.
  window->setHandler([this](Window& w, const Event& e) {
    // This handler replaces the fixture's recording handler, so it must record events itself.
    events.push_back(e);
    if (e.type != EventType::Size) return;
    // Each bar gets a range only while the content is larger than the client area in that
    // direction.
    w.setScrollInfo(ScrollBarKind::Horizontal, 0, 310 > e.width ? 10000 : 0, 5000, 0);
    w.setScrollInfo(ScrollBarKind::Vertical, 0, 400 > e.height ? 10000 : 0, 5000, 0);
  });
  // Trace: the vertical bar gives a Size of 304 x 240. Since 310 > 304, the horizontal bar
  // follows, with a nested Size of 304 x 224. There 310 > 304 and 400 > 224 keep both bars, so
  // nothing changes again.
  window->setScrollInfo(ScrollBarKind::Vertical, 0, 10000, 5000, 0);
  EXPECT_EQ(window->clientWidth(), 304);
  EXPECT_EQ(window->clientHeight(), 224);
  const Event last = only({EventType::Size}).back();
  EXPECT_EQ(last.width, 304);
  EXPECT_EQ(last.height, 224);
}

// One click on a bar part. pos is the scroll position set on that bar before the click.
struct ClickCase {
  const char* name;
  ScrollBarKind bar;
  int x;
  int y;  // in the window; the bars are 16 pixels thick, arrows 16 long
  int pos;
  ScrollRequest expected;
};

class ScrollClickTest : public ScrollBarTest, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ScrollClickTest, ClickGivesItsRequestThenEndScroll) {
  const ClickCase& c = GetParam();
  // Vertical: trough 16..208 (bottom bar takes 16), page 3135 of 10001 gives a 60-pixel thumb.
  window->setScrollInfo(ScrollBarKind::Vertical, 0, 10000, 3135,
                        c.bar == ScrollBarKind::Vertical ? c.pos : 0);
  // The horizontal bar is always shown in these cases. So the vertical trough ends at 208, and the
  // horizontal one runs 16..288, beside the vertical bar at 304..320.
  window->setScrollInfo(ScrollBarKind::Horizontal, 0, 10000, 5000,
                        c.bar == ScrollBarKind::Horizontal ? c.pos : 0);
  events.clear();
  clickAt(c.x, c.y);
  auto s = scrolls();
  // A single click gives exactly its request, then EndScroll.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].bar, c.bar);
  EXPECT_EQ(s[0].request, c.expected);
  EXPECT_EQ(s[1].request, ScrollRequest::EndScroll);
  // Clicks on a bar reach the handler only as Scroll events, never as plain button events.
  EXPECT_EQ(count(EventType::LeftDown) + count(EventType::LeftUp), 0);
}

// At pos 0 the vertical thumb spans 16..76, so y 150 lies below it. At pos 6866, the last
// position, the thumb spans 148..208, so y 40 lies above it. The horizontal thumb, 5000 of 10001
// over 272 pixels, ends near x 152 at pos 0, left of 250.
INSTANTIATE_TEST_SUITE_P(
    Parts, ScrollClickTest,
    ::testing::Values(
        ClickCase{"UpArrow", ScrollBarKind::Vertical, 312, 8, 0, ScrollRequest::LineUp},
        ClickCase{"DownArrow", ScrollBarKind::Vertical, 312, 216, 0, ScrollRequest::LineDown},
        ClickCase{"TroughBelowThumb", ScrollBarKind::Vertical, 312, 150, 0,
                  ScrollRequest::PageDown},
        ClickCase{"TroughAboveThumb", ScrollBarKind::Vertical, 312, 40, 6866,
                  ScrollRequest::PageUp},
        ClickCase{"LeftArrow", ScrollBarKind::Horizontal, 8, 232, 0, ScrollRequest::LineUp},
        ClickCase{"RightArrow", ScrollBarKind::Horizontal, 296, 232, 0, ScrollRequest::LineDown},
        ClickCase{"TroughRightOfThumb", ScrollBarKind::Horizontal, 250, 232, 0,
                  ScrollRequest::PageDown}),
    [](const auto& p) { return std::string(p.param.name); });

// Without a horizontal bar, the vertical trough runs 16..224, which is 208 pixels. The thumb is
// then 208 * 3135 / 10001, about 65 pixels.
TEST_F(ScrollBarTest, DraggingTheThumbTracksThenSetsThePosition) {
  window->setScrollInfo(ScrollBarKind::Vertical, 0, 10000, 3135, 0);
  settle();
  events.clear();
  driver.moveTo(window->id(), 312, 30);  // on the thumb (16..81)
  driver.button(1, true);
  // Pumping after each step lets the kit see every move separately, so several ThumbTrack events
  // arrive.
  settle(30);
  driver.moveTo(window->id(), 312, 60);
  settle(30);
  driver.moveTo(window->id(), 312, 110);
  settle(30);
  driver.button(1, false);
  driver.pump(1000, [&] {
    auto s = scrolls();
    return !s.empty() && s.back().request == ScrollRequest::EndScroll;
  });
  auto s = scrolls();
  ASSERT_GE(s.size(), 3u);
  // Every event but the last two is a ThumbTrack.
  for (size_t i = 0; i + 2 < s.size(); ++i) EXPECT_EQ(s[i].request, ScrollRequest::ThumbTrack);
  // The tracked position grows as the pointer moves down.
  EXPECT_LT(s[0].scrollPos, s[s.size() - 3].scrollPos);
  const Event& done = s[s.size() - 2];
  EXPECT_EQ(done.request, ScrollRequest::ThumbPosition);
  // 80 pixels of a free track of 208 - 65 = 143 pixels over positions 0..6866.
  EXPECT_NEAR(done.scrollPos, 80 * 6866 / 143, 60);
  EXPECT_EQ(s.back().request, ScrollRequest::EndScroll);
}

TEST_F(ScrollBarTest, HeldArrowRepeats) {
  window->setScrollInfo(ScrollBarKind::Vertical, 0, 10000, 3135, 0);
  settle();
  events.clear();
  // y 232 is on the down arrow, 224..240, because there is no horizontal bar.
  driver.moveTo(window->id(), 312, 232);
  driver.button(1, true);
  // Holding for 700 ms lets the arrow repeat. The size check and the first and second-to-last
  // entries then show at least two LineDown before EndScroll.
  driver.pump(700);
  driver.button(1, false);
  settle();
  auto s = scrolls();
  ASSERT_GE(s.size(), 4u);
  EXPECT_EQ(s.front().request, ScrollRequest::LineDown);
  EXPECT_EQ(s[s.size() - 2].request, ScrollRequest::LineDown);
  EXPECT_EQ(s.back().request, ScrollRequest::EndScroll);
}

}  // namespace
}  // namespace kelvo::ui::test
