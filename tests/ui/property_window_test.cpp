// SPDX-License-Identifier: MIT
// The control panels: sliders, automatic switches, defaults and the format list, driven by the
// mouse and keyboard through the X server.
#include "ui/property_window.h"

#include "property_window_rows.h"
#include "script.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

class PropertyWindowTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    if (IsSkipped()) return;
    window = make();
    settle();
  }
  // Runs the panel with steps that find it by its caption first.
  void runControls(std::vector<PropertyControl> controls,
                   std::vector<std::function<void(::Window)>> steps) {
    ::Window panel = 0;
    // The first step finds the panel by its caption; each later step reads panel through a
    // reference, so it gets the window found by then.
    std::vector<std::function<void()>> script = {
        [&] { panel = driver.findByTitle("Desk Camera"); }};
    for (auto& step : steps) script.push_back([&panel, step] { step(panel); });
    Script run(script, 50);
    // applied records every control passed to the apply callback, and refuse decides that call's
    // answer at the moment it is made.
    EXPECT_TRUE(PropertyWindow::showControls(window->id(), u"Desk Camera", std::move(controls),
                                             [&](const PropertyControl& c) {
                                               applied.push_back(c);
                                               return !refuse;
                                             }));
    EXPECT_NE(panel, 0u);
  }
  std::vector<PropertyControl> applied;
  bool refuse = false;
};

// Range 0 to 255 in steps of 5, default 128, current value 100.
PropertyControl brightness() {
  PropertyControl c;
  c.id = 0;
  c.name = u"亮度";
  c.minimum = 0;
  c.maximum = 255;
  c.step = 5;
  c.defaultValue = 128;
  c.value = 100;
  return c;
}

// Range 0 to 100 in steps of 1, starting in automatic mode at 20.
PropertyControl focus() {
  PropertyControl c;
  c.id = 106;
  c.name = u"焦点";
  c.minimum = 0;
  c.maximum = 100;
  c.step = 1;
  c.defaultValue = 50;
  c.value = 20;
  c.canAuto = true;
  c.automatic = true;
  return c;
}

// trackX(0.5) = 117 + 115 = 232, about 127.5 on the scale, which must be applied as a multiple of
// 5 within 5 of 128.
TEST_F(PropertyWindowTest, ClickOnTheTrackSetsASteppedValueAtOnce) {
  runControls({brightness()}, {[&](::Window p) { clickRow(driver, p, 0, trackX(0.5)); },
                               [&](::Window p) { clickOk(driver, p, 1); }});
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].id, 0);
  EXPECT_EQ(applied[0].value % 5, 0);
  EXPECT_NEAR(applied[0].value, 128, 5);
  EXPECT_FALSE(applied[0].automatic);
}

// Presses on the knob at the current value 100, drags through three quarters and then 40 pixels
// past the track's end, releases, and closes with Escape.
TEST_F(PropertyWindowTest, DraggingTheKnobAppliesEachStepToTheEnd) {
  runControls(
      {brightness()},
      {[&](::Window p) {
         driver.moveTo(p, trackX(100.0 / 255), rowMiddle(0));
         driver.button(1, true);
       },
       [&](::Window p) { driver.moveTo(p, trackX(0.75), rowMiddle(0)); },
       [&](::Window p) { driver.moveTo(p, trackX(1.0) + 40, rowMiddle(0)); },
       [&](::Window) { driver.button(1, false); }, [&](::Window) { driver.tap(XK_Escape); }});
  ASSERT_FALSE(applied.empty());
  EXPECT_EQ(applied.back().value, 255) << "past the end of the track is the maximum";
}

// While automatic, a track click changes nothing; the switch then applies the control in manual
// mode at its old value 20, and the next click at 0.9 applies about 90.
TEST_F(PropertyWindowTest, AutomaticSwitchTurnsTheModeAndLocksTheSlider) {
  runControls({brightness(), focus()},
              {[&](::Window p) { clickRow(driver, p, 1, trackX(0.9)); },  // automatic: no effect
               [&](::Window p) { clickRow(driver, p, 1, kSwitchX); },     // manual now
               [&](::Window p) { clickRow(driver, p, 1, trackX(0.9)); },
               [&](::Window) { driver.tap(XK_Escape); }});
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[0].id, 106);
  EXPECT_FALSE(applied[0].automatic);
  EXPECT_EQ(applied[0].value, 20);
  EXPECT_NEAR(applied[1].value, 90, 1);
}

// The first click is refused, so the panel keeps 100 and the same second click asks again for the
// same value; once refuse is cleared, Defaults applies 128, and OK adds no further call, since
// exactly three are expected.
TEST_F(PropertyWindowTest, RefusedChangeKeepsTheOldValueAndDefaultsResetAll) {
  refuse = true;
  runControls({brightness()},
              {[&](::Window p) { clickRow(driver, p, 0, trackX(0.9)); },
               [&](::Window p) { clickRow(driver, p, 0, trackX(0.9)); },
               [&](::Window) { refuse = false; }, [&](::Window p) { clickDefaults(driver, p, 1); },
               [&](::Window p) { clickOk(driver, p, 1); }});
  // The second click is tried again (the first was refused), then the default is applied.
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].value, applied[1].value);
  EXPECT_EQ(applied[2].value, 128) << "the camera's default as it gives it";
}

struct FormatCase {
  const char* name;
  std::vector<unsigned long> keys;  // after clicking row 2
  bool doubleClick;
  int expected;  // index applied, -1 for none
};

class FormatListTest : public PropertyWindowTest,
                       public ::testing::WithParamInterface<FormatCase> {};

// The click lands in the middle of the third 24-pixel row below the margin, index 2, with the list
// starting at index 0; Enter applies 2, Up first moves to 1, Escape applies nothing, and a double
// click applies 2 at once.
TEST_P(FormatListTest, ChosenFormatIsAppliedOnlyWhenAccepted) {
  const FormatCase& c = GetParam();
  std::vector<std::u16string> formats = {u"YUY2 640 x 480, 30 fps", u"MJPG 1280 x 720, 5-30 fps",
                                         u"MJPG 320 x 240, 30 fps"};
  ::Window panel = 0;
  std::vector<std::function<void()>> steps = {[&] { panel = driver.findByTitle("Desk Camera"); },
                                              [&] {
                                                driver.moveTo(panel, 100, kMargin + 2 * 24 + 12);
                                                driver.click();
                                                if (c.doubleClick) driver.click();
                                              }};
  for (unsigned long k : c.keys) steps.push_back([this, k] { driver.tap(k); });
  int appliedIndex = -1;
  Script script(steps, 50);
  EXPECT_TRUE(PropertyWindow::showFormats(window->id(), u"Desk Camera", formats, 0, [&](int i) {
    appliedIndex = i;
    return true;
  }));
  EXPECT_EQ(appliedIndex, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatListTest,
                         ::testing::Values(FormatCase{"Enter", {XK_Return}, false, 2},
                                           FormatCase{
                                               "ArrowThenEnter", {XK_Up, XK_Return}, false, 1},
                                           FormatCase{"Escape", {XK_Escape}, false, -1},
                                           FormatCase{"DoubleClick", {}, true, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

// An empty control list or an empty format list makes either call return false.
TEST(PropertyWindowArguments, NothingToShowIsRefused) {
  EXPECT_FALSE(
      PropertyWindow::showControls(0, u"x", {}, [](const PropertyControl&) { return true; }));
  EXPECT_FALSE(PropertyWindow::showFormats(0, u"x", {}, 0, [](int) { return true; }));
}

}  // namespace
}  // namespace kelvo::ui::test
