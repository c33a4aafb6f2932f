// SPDX-License-Identifier: MIT
// The edit box: typing through the keyboard and input method, selection, line breaks, and the
// notification when it loses the focus.
#include "ui/edit_box.h"

#include <glib.h>

#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

class EditBoxTest : public UiFixture {
 protected:
  // Each test starts with an edit box at 10,10 to 210,70 inside a fresh kit window, already
  // holding the focus, with killFocus counting notifications; nothing is built when the fixture
  // has skipped.
  void SetUp() override {
    UiFixture::SetUp();
    if (IsSkipped()) return;
    window = make();
    edit = EditBox::create(window->id(), {10, 10, 210, 70}, {});
    ASSERT_TRUE(edit);
    edit->setKillFocusHandler([this] { ++killFocus; });
    settle();
    edit->setFocus();
    ASSERT_TRUE(driver.pump(1000, [&] { return edit->hasFocus(); }));
  }
  void TearDown() override {
    // The box is released before the fixture tears down the window it lives in.
    edit.reset();
    UiFixture::TearDown();
  }
  std::unique_ptr<EditBox> edit;
  int killFocus = 0;
};

// A selEnd of -1 selects to the end, as DeleteWholeSelection shows by clearing all of hello with
// one BackSpace.
struct TypingCase {
  const char* name;
  std::u16string initial;
  int selStart;
  int selEnd;
  std::vector<unsigned long> keys;  // keysyms; XK_Shift_L toggles Shift for the next key
  std::u16string expected;
};

class EditTypingTest : public EditBoxTest, public ::testing::WithParamInterface<TypingCase> {};

// Shift is held around only the key that follows an XK_Shift_L entry; the wait may time out, and
// the check then shows the text that was actually reached.
TEST_P(EditTypingTest, KeysEditTheText) {
  const TypingCase& c = GetParam();
  edit->setText(c.initial);
  edit->setSelection(c.selStart, c.selEnd);
  bool shift = false;
  for (unsigned long k : c.keys) {
    if (k == XK_Shift_L) {
      shift = true;
      continue;
    }
    if (shift) driver.key(XK_Shift_L, true);
    driver.tap(k);
    if (shift) driver.key(XK_Shift_L, false);
    shift = false;
  }
  driver.pump(1000, [&] { return edit->text() == c.expected; });
  EXPECT_EQ(edit->text(), c.expected);
}

// ShiftArrowSelects: with the caret after c, Shift+Left selects c, a second Shift+Left extends the
// selection to bc, and z replaces it, leaving az.
INSTANTIATE_TEST_SUITE_P(
    Typing, EditTypingTest,
    ::testing::Values(
        TypingCase{
            "TypedReplacesTheSelectedStem", u"photo.jpg", 0, 5, {XK_n, XK_e, XK_w}, u"new.jpg"},
        TypingCase{"EnterInsertsALineBreak", u"ab", 1, 1, {XK_Return}, u"a\nb"},
        TypingCase{"BackSpaceAndDelete", u"abcd", 2, 2, {XK_BackSpace, XK_Delete}, u"ad"},
        TypingCase{"ArrowsMoveTheCaret", u"ac", 2, 2, {XK_Left, XK_b, XK_Home, XK_x}, u"xabc"},
        TypingCase{"ShiftArrowSelects",
                   u"abc",
                   3,
                   3,
                   {XK_Shift_L, XK_Left, XK_Shift_L, XK_Left, XK_z},
                   u"az"},
        TypingCase{"ShiftGivesCapitals", u"", 0, 0, {XK_Shift_L, XK_q, XK_w}, u"Qw"},
        TypingCase{"DeleteWholeSelection", u"hello", 0, -1, {XK_BackSpace}, u""}),
    [](const auto& p) { return std::string(p.param.name); });

// Ctrl+A selects 0 to 4, all of name, and the a itself is not typed.
TEST_F(EditBoxTest, ControlAddsNoTextButSelectsAll) {
  edit->setText(u"name");
  driver.key(XK_Control_L, true);
  driver.tap(XK_a);
  driver.key(XK_Control_L, false);
  settle();
  EXPECT_EQ(edit->text(), u"name");
  EXPECT_EQ(edit->selectionStart(), 0);
  EXPECT_EQ(edit->selectionEnd(), 4);
}

// bindSpareKey binds a spare keycode to each keysym and returns 0 when none could be bound; the
// short pump lets the new mapping arrive before the tap, and the wait asks for six UTF-16 units,
// two ideographs plus .jpg.
TEST_F(EditBoxTest, ChineseTextCommittedByTheInputMethod) {
  // Keys that produce 中 and 文, as an input method commits them.
  unsigned zhong = driver.bindSpareKey(0x1004e2d);
  ASSERT_NE(zhong, 0u);
  driver.pump(50);
  driver.tap(0x1004e2d);
  unsigned wen = driver.bindSpareKey(0x1006587);
  ASSERT_NE(wen, 0u);
  driver.pump(50);
  driver.tap(0x1006587);
  driver.type(".jpg");
  driver.pump(1000, [&] { return edit->text().size() == 6; });
  EXPECT_EQ(edit->text(), u"中文.jpg");
}

// Moving the focus to the parent raises exactly one kill-focus notification and keeps the typed
// text, and later keys go to the parent instead of the box.
TEST_F(EditBoxTest, LosingTheFocusNotifies) {
  driver.type("ab");
  settle();
  EXPECT_EQ(killFocus, 0);
  window->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return killFocus == 1; }));
  EXPECT_FALSE(edit->hasFocus());
  EXPECT_EQ(edit->text(), u"ab");
  // The parent takes the keys now; the text stays.
  driver.type("c");
  settle();
  EXPECT_EQ(edit->text(), u"ab");
}

// The first box gives up the focus first, so the click on the second box has to take it; x = 1
// lies before the first character, so the typed x lands at index 0.
TEST_F(EditBoxTest, ClickPlacesTheCaretAndTakesTheFocus) {
  edit->setText(u"abcdef");
  window->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return killFocus == 1; }));
  // A left-aligned single line: clicking left of the text puts the caret first.
  auto left = EditBox::create(window->id(), {10, 100, 210, 130}, {false, false, true, true});
  left->setText(u"abcdef");
  settle();
  driver.moveTo(left->id(), 1, 10);
  driver.click();
  ASSERT_TRUE(driver.pump(1000, [&] { return left->hasFocus(); }));
  driver.type("x");
  driver.pump(1000, [&] { return left->text() == u"xabcdef"; });
  EXPECT_EQ(left->text(), u"xabcdef");
}

}  // namespace
}  // namespace kelvo::ui::test

namespace kelvo::ui::test {
namespace {

// Presses Control around a single tap, so only that key carries the modifier.
void ctrl(XDriver& driver, unsigned long keysym) {
  driver.key(XK_Control_L, true);
  driver.tap(keysym);
  driver.key(XK_Control_L, false);
}

// Copies the first two characters into a second box, then cuts from index 2 to the end of the
// first box and pastes again; the second box's caret stays after its first paste, so the two
// pieces join into the whole name.
TEST_F(EditBoxTest, CopyCutAndPasteBetweenBoxes) {
  auto other = EditBox::create(window->id(), {10, 100, 210, 130}, {});
  edit->setText(u"照片.jpg");
  edit->setSelection(0, 2);
  ctrl(driver, XK_c);
  settle();
  other->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return other->hasFocus(); }));
  ctrl(driver, XK_v);
  ASSERT_TRUE(driver.pump(1000, [&] { return other->text() == u"照片"; }));
  edit->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return edit->hasFocus(); }));
  edit->setSelection(2, -1);
  ctrl(driver, XK_x);
  ASSERT_TRUE(driver.pump(1000, [&] { return edit->text() == u"照片"; }));
  other->setFocus();
  ASSERT_TRUE(driver.pump(1000, [&] { return other->hasFocus(); }));
  ctrl(driver, XK_v);
  ASSERT_TRUE(driver.pump(1000, [&] { return other->text() == u"照片.jpg"; }));
}

// A glib timeout source on the test's connection answers every SelectionRequest with the offered
// UTF-8 bytes, because the box waits for the clipboard inside the main loop.
TEST_F(EditBoxTest, PastesTheTextOfAnotherApplication) {
  // The test's connection owns the clipboard and answers while the box waits for it.
  Display* d = driver.display();
  ::Window owner = XCreateSimpleWindow(d, driver.root(), 0, 0, 1, 1, 0, 0, 0);
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  XSetSelectionOwner(d, clipboard, owner, CurrentTime);
  XSync(d, False);
  const std::string offered = "外部 name";
  GSource* serve = g_timeout_source_new(5);
  struct Serve {
    Display* d;
    std::string text;
  } state{d, offered};
  // Lets this source be dispatched again when the main loop is run from inside a dispatch, as a
  // nested wait does.
  g_source_set_can_recurse(serve, TRUE);
  g_source_set_callback(
      serve,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Serve*>(data);
        while (XPending(s->d)) {
          XEvent e;
          XNextEvent(s->d, &e);
          // Only selection requests are answered; other events on the connection are dropped.
          if (e.type != SelectionRequest) continue;
          XSelectionRequestEvent& r = e.xselectionrequest;
          // Writes the text as 8-bit data under whatever target was requested.
          XChangeProperty(s->d, r.requestor, r.property, r.target, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(s->text.data()),
                          static_cast<int>(s->text.size()));
          XEvent n{};
          n.xselection.type = SelectionNotify;
          n.xselection.requestor = r.requestor;
          n.xselection.selection = r.selection;
          n.xselection.target = r.target;
          n.xselection.property = r.property;
          n.xselection.time = r.time;
          XSendEvent(s->d, r.requestor, False, NoEventMask, &n);
          XFlush(s->d);
        }
        // Keeps the source firing every 5 milliseconds until it is destroyed.
        return G_SOURCE_CONTINUE;
      },
      &state, nullptr);
  g_source_attach(serve, nullptr);
  edit->setText(u"[]");
  edit->setSelection(1, 1);
  ctrl(driver, XK_v);
  driver.pump(1500, [&] { return edit->text().size() > 2; });
  // The source points at state on this stack frame, so it is destroyed before the function
  // returns.
  g_source_destroy(serve);
  g_source_unref(serve);
  XDestroyWindow(d, owner);
  // The paste goes in at caret 1, between the brackets.
  EXPECT_EQ(edit->text(), u"[外部 name]");
}

}  // namespace
}  // namespace kelvo::ui::test
