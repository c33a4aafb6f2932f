// SPDX-License-Identifier: MIT
// The popup menu chosen by mouse and by keyboard, cancelled by Escape and by a click outside.
#include "ui/popup_menu.h"

#include "script.h"
#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

// Rows of a menu as it lays them out: a 3-pixel frame, items 24 and separators 9 pixels high.
int rowMiddle(const PopupMenu& menu, size_t index) {
  // For index 3 of itemMenu the rows above are 40056, a separator and 40058: 3 + 24 + 9 + 24 = 60,
  // plus 12 gives 72.
  int top = 3;
  for (size_t i = 0; i < index; ++i) top += menu.items()[i].separator ? 9 : 24;
  return top + (menu.items()[index].separator ? 4 : 12);
}

// Rows in order: 40056, a separator, 40058, 40059, 40061, a separator, 40062.
PopupMenu itemMenu() {
  PopupMenu menu;
  menu.add(40056, u"打开(&O)").addSeparator().add(40058, u"移除(&R)").add(40059, u"删除(&D)");
  menu.add(40061, u"重命名(&M)").addSeparator().add(40062, u"属性(&P)");
  return menu;
}

// The first level holds two submenu entries, a separator and 40049; the submenus are held through
// shared pointers, so a copy of the menu reaches the same items.
PopupMenu viewMenu() {
  auto view = std::make_shared<PopupMenu>();
  view->add(40036, u"超大图标(&X)").add(40037, u"大图标(&R)").add(40038, u"中等图标(&M)");
  view->add(40039, u"小图标(&N)");
  auto layout = std::make_shared<PopupMenu>();
  layout->add(40044, u"水平(&H)").add(40045, u"垂直(&V)").add(40046, u"网格(&G)");
  PopupMenu menu;
  menu.addSubmenu(u"查看(&V)", view).addSubmenu(u"布局(&L)", layout).addSeparator();
  menu.add(40049, u"刷新(&R)");
  return menu;
}

class PopupMenuTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    if (IsSkipped()) return;
    window = make();  // the thread's kit connection, as the thumbnail window gives it
    settle();
  }
  // track blocks while the script drives the steps, and returns the chosen id, or 0 when the menu
  // is cancelled.
  int run(const PopupMenu& menu, std::vector<std::function<void()>> steps) {
    Script script(std::move(steps));
    return menu.track(kX, kY);
  }
  static constexpr int kX = 200;
  static constexpr int kY = 150;
};

TEST_F(PopupMenuTest, ChosenByClick) {
  PopupMenu menu = itemMenu();
  // Row 3 is 40059, at 72 pixels below the menu's top.
  int y = kY + rowMiddle(menu, 3);
  int chosen = run(menu, {[&] { driver.moveTo(kX + 40, y); }, [&] { driver.button(1, true); },
                          [&] { driver.button(1, false); }});
  EXPECT_EQ(chosen, 40059);
}

// A click on a separator leaves the menu open, so the second click on row 0 decides.
TEST_F(PopupMenuTest, ClickOnASeparatorChoosesNothingThenAnItem) {
  PopupMenu menu = itemMenu();
  int chosen = run(
      menu, {[&] { driver.moveTo(kX + 40, kY + rowMiddle(menu, 1)); }, [&] { driver.click(); },
             [&] { driver.moveTo(kX + 40, kY + rowMiddle(menu, 0)); }, [&] { driver.click(); }});
  EXPECT_EQ(chosen, 40056);
}

struct KeyCase {
  const char* name;
  std::vector<unsigned long> keys;
  int expected;
};

class MenuKeyTest : public PopupMenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeyTest, KeyboardChoosesOrCancels) {
  PopupMenu menu = viewMenu();
  std::vector<std::function<void()>> steps;
  // Each key becomes its own script step.
  for (unsigned long k : GetParam().keys) steps.push_back([this, k] { driver.tap(k); });
  EXPECT_EQ(run(menu, steps), GetParam().expected);
}

// ArrowsAndEnter: the first Down reaches the view entry, the second the layout entry, Right opens
// it on 40044, Down moves to 40045 and Return chooses it. EscapeClosesOnlyTheSubmenu: l opens the
// layout submenu, Escape closes it alone, and r then chooses 40049 on the first level.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyTest,
    ::testing::Values(
        KeyCase{"MnemonicOnFirstLevel", {XK_r}, 40049},
        KeyCase{"MnemonicsThroughASubmenu", {XK_v, XK_m}, 40038},
        KeyCase{"ArrowsAndEnter", {XK_Down, XK_Down, XK_Right, XK_Down, XK_Return}, 40045},
        KeyCase{"EscapeCancels", {XK_Escape}, 0},
        KeyCase{"EscapeClosesOnlyTheSubmenu", {XK_l, XK_Escape, XK_r}, 40049},
        KeyCase{"EscapeFromSubmenuThenFirstLevel", {XK_v, XK_Escape, XK_Escape}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(PopupMenuTest, SubmenuOpensOnHoverAndItsItemIsClicked) {
  PopupMenu menu = viewMenu();
  // The submenu opens beside its entry, at the entry's height, so its second row is one row
  // lower than the entry.
  int entryY = kY + rowMiddle(menu, 1);
  int chosenY = entryY + 24;
  int chosen = 0;
  {
    Script script({[&] { driver.moveTo(kX + 30, entryY); },
                   [&] { driver.moveTo(kX + 150, entryY); },
                   [&] { driver.moveTo(kX + 170, chosenY); }, [&] { driver.click(); }});
    chosen = menu.track(kX, kY);
  }
  // The first level is at least 120 pixels wide, so x + 150 lies in the submenu: its second
  // row is "垂直".
  EXPECT_EQ(chosen, 40045);
}

TEST_F(PopupMenuTest, ClickOutsideCancels) {
  PopupMenu menu = itemMenu();
  // A click at 20, 20, above and left of the menu at 200, 150, cancels with 0.
  EXPECT_EQ(run(menu, {[&] { driver.moveTo(20, 20); }, [&] { driver.click(); }}), 0);
}

// While the menu tracks, a click on the kit window at its client point 5, 5 must not reach it as
// LeftDown; events is cleared first so that earlier input does not count.
TEST_F(PopupMenuTest, OtherKitWindowsTakeNoInputMeanwhile) {
  PopupMenu menu = itemMenu();
  events.clear();
  run(menu, {[&] {
               driver.moveTo(window->clientToScreen({5, 5}).x, window->clientToScreen({5, 5}).y);
             },
             [&] { driver.click(); }});
  EXPECT_EQ(count(EventType::LeftDown), 0);
}

// displayText drops the single & before a mnemonic letter and gives that letter's index in the
// shown text, turns && into &, and leaves a trailing & alone; index starts at 99 so each case
// proves it is written, with -1 for no mnemonic.
TEST(PopupMenuText, MnemonicMarks) {
  struct Case {
    std::u16string text;
    std::u16string shown;
    int index;
  } cases[] = {{u"打开(&O)", u"打开(O)", 3},
               {u"A&&B", u"A&B", -1},
               {u"&&&X", u"&X", 1},
               {u"trailing&", u"trailing&", -1},
               {u"", u"", -1}};
  for (const Case& c : cases) {
    int index = 99;
    EXPECT_EQ(PopupMenu::displayText(c.text, &index), c.shown);
    EXPECT_EQ(index, c.index);
  }
}

// checkRadio(first, last, chosen) marks chosen and clears the rest of the range, even inside a
// submenu, and returns false for 40099, which lies outside the range and names no item.
TEST(PopupMenuText, RadioMarksReachIntoSubmenus) {
  PopupMenu menu = viewMenu();
  EXPECT_TRUE(menu.checkRadio(40036, 40039, 40038));
  EXPECT_TRUE(menu.isChecked(40038));
  EXPECT_TRUE(menu.checkRadio(40036, 40039, 40036));
  EXPECT_FALSE(menu.isChecked(40038));
  EXPECT_TRUE(menu.isChecked(40036));
  EXPECT_FALSE(menu.checkRadio(40044, 40046, 40099));
}

}  // namespace
}  // namespace kelvo::ui::test
