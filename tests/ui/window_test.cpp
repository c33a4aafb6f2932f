// SPDX-License-Identifier: MIT
// Kit windows on an application window: parent following, mouse, keys, wheel, timers, capture,
// focus, cursors. Input goes through the X server by XTest.
#include <thread>

#include "script.h"
#include "ui/popup_menu.h"
#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

using WindowTest = UiFixture;

TEST_F(WindowTest, FollowsTheParentsSizeAndItsDestruction) {
  window = make();
  ASSERT_TRUE(window);
  EXPECT_EQ(window->clientWidth(), 320);
  EXPECT_EQ(window->clientHeight(), 240);
  driver.resize(app, 400, 250);
  // The kit window follows the application window's new size and reports it with a Size event.
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::Size) > 0; }));
  const Event size = only({EventType::Size}).back();
  EXPECT_EQ(size.width, 400);
  EXPECT_EQ(size.height, 250);
  // The kit window keeps the application window's whole client area, at origin 0,0.
  KelvoRect g = driver.geometry(window->id());
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.top, 0);
  EXPECT_EQ(g.right, 400);
  EXPECT_EQ(g.bottom, 250);

  // Destroying the parent makes the kit report Destroyed once; exists() then turns false.
  XDestroyWindow(driver.display(), app);
  app = 0;
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::Destroyed) == 1; }));
  EXPECT_FALSE(window->exists());
  window.reset();  // nothing left to destroy on the server: no error, no crash
}

TEST_F(WindowTest, MovesReportTheirSizeAtOnceAndOnlyOnce) {
  WindowOptions options;
  // This window keeps its own rect instead of tracking the parent.
  options.followParent = false;
  options.rect = {0, 0, 50, 50};
  window = make(options);
  window->move(5, 5, 100, 100);
  window->move(10, 10, 150, 120);
  // The pump lets the server's configure notices of both moves arrive after the Size events have
  // already been sent.
  driver.pump(100);
  auto sizes = only({EventType::Size});
  ASSERT_EQ(sizes.size(), 2u) << "late notices of the first move must not bring it back";
  EXPECT_EQ(sizes[1].width, 150);
  EXPECT_EQ(sizes[1].height, 120);
  KelvoRect g = driver.geometry(window->id());
  EXPECT_EQ(g.left, 10);
  // right = left + width = 10 + 150.
  EXPECT_EQ(g.right, 160);
}

TEST_F(WindowTest, RefusesAMissingParent) {
  // A parent of 0 and a parent id that names no window both make create return null.
  EXPECT_FALSE(Window::create(0, {}, {}));
  EXPECT_FALSE(Window::create(0x7ffffff0, {}, {}));  // no such window
}

struct ClickCase {
  const char* name;
  // Without this option the second press stays a plain LeftDown.
  bool doubleClicks;  // the window asks for double clicks
  int pauseMs;        // between the two clicks
  int moveX;          // pointer moved between the clicks
  bool expectDouble;
};

class ClickTest : public UiFixture, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ClickTest, SecondPressIsADoubleClickOnlyWhenQuickAndClose) {
  const ClickCase& c = GetParam();
  WindowOptions options;
  options.doubleClicks = c.doubleClicks;
  window = make(options);
  settle();
  driver.moveTo(window->id(), 50, 60);
  driver.click();
  settle(20);
  // A real sleep, not a pump, so no events are handled during the pause.
  if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
  driver.moveTo(window->id(), 50 + c.moveX, 60);
  driver.click();
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::LeftUp) == 2; }));
  // Recorded order: press, release, second press, release. Only the second press can become a
  // double click.
  auto presses = only({EventType::LeftDown, EventType::LeftDoubleClick, EventType::LeftUp});
  ASSERT_EQ(presses.size(), 4u);
  EXPECT_EQ(presses[0].type, EventType::LeftDown);
  EXPECT_EQ(presses[0].x, 50);
  EXPECT_EQ(presses[0].y, 60);
  // Entry 2 is the second press: a double click when it is quick and close, else a plain LeftDown.
  EXPECT_EQ(presses[2].type, c.expectDouble ? EventType::LeftDoubleClick : EventType::LeftDown);
  EXPECT_EQ(presses[3].type, EventType::LeftUp);
}

// Per these cases, a 600 ms pause or a 5-pixel move breaks the pair, and a 4-pixel move still
// counts.
INSTANTIATE_TEST_SUITE_P(Clicks, ClickTest,
                         ::testing::Values(ClickCase{"Quick", true, 0, 0, true},
                                           ClickCase{"Slow", true, 600, 0, false},
                                           ClickCase{"Moved", true, 0, 5, false},
                                           ClickCase{"WithinFourPixels", true, 0, 4, true},
                                           ClickCase{"NotAsked", false, 0, 0, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(WindowTest, ThirdQuickPressStartsANewPair) {
  WindowOptions options;
  options.doubleClicks = true;
  window = make(options);
  settle();
  driver.moveTo(window->id(), 20, 20);
  // The three presses come as LeftDown, LeftDoubleClick, LeftDown: the third begins a new pair
  // rather than a triple.
  for (int i = 0; i < 3; ++i) driver.click();
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::LeftUp) == 3; }));
  EXPECT_EQ(count(EventType::LeftDown), 2);
  EXPECT_EQ(count(EventType::LeftDoubleClick), 1);
}

TEST_F(WindowTest, ShiftKeysAreToldApartAndAHeldKeyRepeats) {
  window = make();
  settle();
  window->setFocus();
  // Keys go only to the window with the keyboard focus, so the test waits for it.
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::FocusGained) == 1; }));
  driver.tap(XK_Shift_L);
  // Left and right Shift arrive as two distinct key codes, each with a down and an up.
  driver.tap(XK_Shift_R);
  // A short auto-repeat delay keeps the test quick; the server then repeats the held key.
  XkbSetAutoRepeatRate(driver.display(), XkbUseCoreKbd, 80, 20);
  driver.key(XK_a, true);
  bool downNow = false;
  // The predicate never finishes the pump. It only samples isKeyDown while the key is held, for
  // the full 300 ms.
  driver.pump(300, [&] {
    downNow = downNow || window->isKeyDown(key::letter('A'));
    return false;
  });
  driver.key(XK_a, false);
  // Puts back a 660 ms delay and a 40 ms interval, so later tests do not inherit the fast repeat.
  XkbSetAutoRepeatRate(driver.display(), XkbUseCoreKbd, 660, 40);
  settle();
  EXPECT_TRUE(downNow);
  EXPECT_FALSE(window->isKeyDown(key::letter('A')));

  auto keys = only({EventType::KeyDown, EventType::KeyUp});
  // At least two Shift pairs, the first press of a, and its release.
  ASSERT_GE(keys.size(), 6u);
  EXPECT_EQ(keys[0].key, key::kShiftLeft);
  EXPECT_FALSE(keys[0].repeat);
  EXPECT_EQ(keys[2].key, key::kShiftRight);
  EXPECT_FALSE(keys[2].repeat);
  EXPECT_EQ(keys[4].type, EventType::KeyDown);
  EXPECT_EQ(keys[4].key, key::letter('a'));
  EXPECT_FALSE(keys[4].repeat);
  int repeats = 0;
  // Entries 5 up to the last one are the server's repeats of the held a.
  for (size_t i = 5; i + 1 < keys.size(); ++i) {
    EXPECT_EQ(keys[i].type, EventType::KeyDown) << "a held key sends no release until let go";
    repeats += keys[i].repeat ? 1 : 0;
  }
  EXPECT_GE(repeats, 2);
  EXPECT_EQ(keys.back().type, EventType::KeyUp);
}

TEST_F(WindowTest, KeyReleasedElsewhereIsNotARepeatWhenPressedAgain) {
  window = make();
  settle();
  window->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return window->hasFocus(); }));
  driver.key(XK_Shift_L, true);
  settle();
  // The application takes the keyboard; the key comes up there.
  XSetInputFocus(driver.display(), app, RevertToParent, CurrentTime);
  ASSERT_TRUE(driver.pump(1000, [&] { return !window->hasFocus(); }));
  driver.key(XK_Shift_L, false);
  window->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return window->hasFocus(); }));
  driver.key(XK_Shift_L, true);
  driver.key(XK_Shift_L, false);
  settle();
  auto downs = only({EventType::KeyDown});
  // Only the two presses while focused reach the window. The second must not count as a repeat of
  // the first, whose release went elsewhere.
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_FALSE(downs[1].repeat);
}

TEST_F(WindowTest, ControlLetterCarriesTheModifier) {
  window = make();
  settle();
  window->setFocus();
  settle();
  driver.key(XK_Control_L, true);
  driver.tap(XK_a);
  driver.key(XK_Control_L, false);
  settle();
  auto keys = only({EventType::KeyDown});
  // Entry 0 is Control itself; entry 1 is a.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].key, key::letter('A'));
  EXPECT_TRUE(keys[1].modifiers & kModControl);
}

TEST_F(WindowTest, WheelGivesPlusAndMinus120AtThePointer) {
  window = make();
  settle();
  driver.moveTo(window->id(), 30, 40);
  // X buttons 4 and 5 are the wheel. Each click becomes one Wheel event rather than a button
  // press.
  driver.click(4);
  driver.click(5);
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::Wheel) == 2; }));
  auto wheel = only({EventType::Wheel});
  EXPECT_EQ(wheel[0].wheelDelta, 120);
  EXPECT_EQ(wheel[1].wheelDelta, -120);
  EXPECT_EQ(wheel[0].x, 30);
  EXPECT_EQ(wheel[0].y, 40);
  // Wheel buttons produce no button-down events.
  EXPECT_EQ(count(EventType::LeftDown) + count(EventType::RightDown), 0);
}

TEST_F(WindowTest, RightClickThenContextMenuAtTheScreenPoint) {
  window = make();
  settle();
  driver.moveTo(window->id(), 10, 12);
  driver.click(3);
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::ContextMenu) == 1; }));
  auto seq = only({EventType::RightDown, EventType::RightUp, EventType::ContextMenu});
  ASSERT_EQ(seq.size(), 3u);
  EXPECT_EQ(seq[0].type, EventType::RightDown);
  // Screen point = application origin plus window point: 100 + 10 and 80 + 12.
  EXPECT_EQ(seq[2].x, 110);  // the application window is at (100, 80)
  EXPECT_EQ(seq[2].y, 92);
}

TEST_F(WindowTest, PointerLeaveAndPosition) {
  window = make();
  settle();
  driver.moveTo(window->id(), 25, 35);
  settle();
  KelvoPoint p = window->pointerPosition();
  EXPECT_EQ(p.x, 25);
  EXPECT_EQ(p.y, 35);
  // Moving over the window asks the handler for a cursor.
  EXPECT_GT(count(EventType::SetCursor), 0);
  // The application window covers 100..420 by 80..320 on the root, so 5,5 is outside it.
  driver.moveTo(5, 5);  // off the application window
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::MouseLeave) == 1; }));
}

TEST_F(WindowTest, CaptureKeepsThePointerOutsideTheWindow) {
  window = make();
  settle();
  driver.moveTo(window->id(), 20, 20);
  // The button stays held while capture is taken.
  driver.button(1, true);
  settle();
  ASSERT_TRUE(window->setCapture());
  EXPECT_TRUE(window->hasCapture());
  driver.moveTo(window->id(), -30, 300);
  ASSERT_TRUE(driver.pump(1000, [&] {
    auto moves = only({EventType::MouseMove});
    // With capture held, moves outside the window still come in window coordinates, here a
    // negative x.
    return !moves.empty() && moves.back().x == -30;
  }));
  driver.button(1, false);
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::LeftUp) == 1; }));
  EXPECT_EQ(only({EventType::LeftUp})[0].y, 300);
  window->releaseCapture();
  EXPECT_FALSE(window->hasCapture());
}

TEST_F(WindowTest, TimersTickByIdUntilKilled) {
  window = make();
  window->setTimer(10, 15);
  window->setTimer(11, 15);
  // Timer 11 is killed before it can fire, so every tick seen must be timer 10.
  window->killTimer(11);
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::Timer) >= 3; }));
  for (const Event& e : only({EventType::Timer})) EXPECT_EQ(e.timerId, 10);
  window->killTimer(10);
  EXPECT_FALSE(window->hasTimer(10));
  events.clear();
  // After killTimer, no tick arrives in 60 ms.
  driver.pump(60);
  EXPECT_EQ(count(EventType::Timer), 0);
}

TEST_F(WindowTest, TimerHandlerMayDestroyItsWindow) {
  window = Window::create(app, {}, [this](Window& w, const Event& e) {
    // The handler frees the window from inside its own timer event. It resets only while the
    // fixture's pointer is still this window.
    if (e.type == EventType::Timer && window.get() == &w) window.reset();
  });
  window->setTimer(1, 5);
  // This handler records nothing, so the test waits on the pointer itself.
  ASSERT_TRUE(driver.pump(1000, [&] { return !window; }));
  driver.pump(30);  // the timer does not come back for a freed window
}

TEST_F(WindowTest, FocusFollowsTheKeyboardFocus) {
  window = make();
  WindowOptions other;
  other.followParent = false;
  other.rect = {0, 0, 50, 50};
  // The second window has no handler, so only the first window's focus events are recorded.
  auto second = Window::create(app, other, {});
  settle();
  window->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return window->hasFocus(); }));
  second->setFocus();
  // Focusing the second window takes the focus from the first, which reports FocusLost once.
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::FocusLost) == 1; }));
  EXPECT_FALSE(window->hasFocus());
  EXPECT_EQ(count(EventType::FocusGained), 1);
}

struct CursorCase {
  PointerShape shape;
  int hotX;
  int hotY;
};

class CursorTest : public UiFixture, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(CursorTest, KitCursorsAre32PixelsWithTheirHotSpots) {
  int eventBase = 0;
  int errorBase = 0;
  // XFixes is needed to read the current cursor image; without it the test is skipped.
  if (!XFixesQueryExtension(driver.display(), &eventBase, &errorBase)) GTEST_SKIP();
  window = make();
  settle();
  window->setCursor(GetParam().shape);
  // The cursor only shows once the pointer is over the window.
  driver.moveTo(window->id(), 100, 100);
  settle();
  XFixesCursorImage* image = XFixesGetCursorImage(driver.display());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->width, 32);
  EXPECT_EQ(image->height, 32);
  EXPECT_EQ(image->xhot, GetParam().hotX);
  EXPECT_EQ(image->yhot, GetParam().hotY);
  // The picture has black and white pixels and a transparent surround.
  bool black = false;
  bool white = false;
  for (int i = 0; i < 32 * 32; ++i) {
    // XFixes pixels are ARGB in an unsigned long that may be wider than 32 bits, so only the low
    // 32 bits are compared.
    unsigned long p = image->pixels[i] & 0xffffffff;
    black = black || p == 0xff000000;
    white = white || p == 0xffffffff;
  }
  EXPECT_TRUE(black && white);
  // Zero alpha in the top-left pixel makes the corner transparent.
  EXPECT_EQ(image->pixels[0] & 0xff000000, 0u);
  XFree(image);
}

INSTANTIATE_TEST_SUITE_P(Kit, CursorTest,
                         ::testing::Values(CursorCase{PointerShape::ClosedHand, 6, 5},
                                           CursorCase{PointerShape::SmallCross, 15, 15},
                                           CursorCase{PointerShape::OpenHand, 7, 7},
                                           CursorCase{PointerShape::LargeCross, 15, 15}));

}  // namespace
}  // namespace kelvo::ui::test

namespace kelvo::ui::test {
namespace {

TEST_F(WindowTest, ChildOfAKitWindowLeavesItsParentsInputAlone) {
  window = make();
  WindowOptions inner;
  inner.followParent = false;
  // Inside the parent, covering 200..260 by 150..190, away from the first click.
  inner.rect = {200, 150, 260, 190};
  int childPresses = 0;
  auto child = Window::create(window->id(), inner, [&](Window&, const Event& e) {
    if (e.type == EventType::LeftDown) ++childPresses;
  });
  ASSERT_TRUE(child);
  settle();
  driver.moveTo(window->id(), 20, 20);
  driver.click();
  driver.moveTo(window->id(), 210, 160);
  // 210,160 lies in the child, so this press reaches the child's handler and not the parent's.
  driver.click();
  ASSERT_TRUE(driver.pump(1000, [&] { return childPresses == 1; }));
  EXPECT_EQ(count(EventType::LeftDown), 1);
  // Its parent's size is followed only by children that ask for it; this one stays put.
  child.reset();
  driver.moveTo(window->id(), 30, 30);
  driver.click();
  ASSERT_TRUE(driver.pump(1000, [&] { return count(EventType::LeftDown) == 2; }));
}

TEST_F(WindowTest, MenuOpenedFromTheContextMenuEventRunsInsideTheHandler) {
  // -1 means the handler has not returned from the menu yet.
  int chosen = -1;
  window = Window::create(app, {}, [&](Window&, const Event& e) {
    if (e.type != EventType::ContextMenu) return;
    PopupMenu menu;
    menu.add(1, u"打开(&O)").add(2, u"刷新(&R)");
    // track runs its own loop and returns only once an item is chosen. The test waits on chosen,
    // so that wait also covers the menu's whole life.
    chosen = menu.track(e.x, e.y);
  });
  settle();
  // The key comes while the menu's loop runs inside the handler.
  Script keys({[] {}, [] {}, [&] { driver.tap(XK_r); }}, 60);
  driver.moveTo(window->id(), 40, 40);
  driver.click(3);
  ASSERT_TRUE(driver.pump(1000, [&] { return chosen != -1; }));
  // Tapping r picks item 2, the one whose label carries &R.
  EXPECT_EQ(chosen, 2);
}

}  // namespace
}  // namespace kelvo::ui::test
