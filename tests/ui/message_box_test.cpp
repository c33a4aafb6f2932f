// SPDX-License-Identifier: MIT
// The modal message box answered with the mouse and the keyboard.
#include "ui/message_box.h"

#include "script.h"
#include "ui_fixture.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

// How a case answers the box: a click on a button, a key, Tab then Enter, or the WM_DELETE_WINDOW
// message a window manager's close button sends.
enum class Action { ClickOk, ClickCancel, Enter, Escape, TabEnter, CloseButton };

struct BoxCase {
  const char* name;
  MessageBoxButtons buttons;
  Action action;
  int expected;
};

class MessageBoxTest : public UiFixture, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTest, AnsweredOkOrCancel) {
  window = make();
  settle();
  window->setFocus();
  settle();
  const BoxCase& c = GetParam();
  ::Window box = 0;
  KelvoRect g{0, 0, 0, 0};
  // The script runs these steps while show blocks: the first finds the box by its title and reads
  // its geometry, the second answers it and does nothing if no box was found.
  std::vector<std::function<void()>> steps = {
      [&] {
        box = driver.findByTitle("提示");
        if (box) g = driver.geometry(box);
      },
      [&] {
        if (!box) return;
        // With OK and Cancel, OK is the left button of the pair; with OK alone it sits where
        // Cancel sits in the pair, the same offset from the right edge.
        int okX = g.right - g.left - (c.buttons == MessageBoxButtons::OkCancel ? 154 : 56);
        int y = g.bottom - g.top - 25;
        switch (c.action) {
          case Action::ClickOk:
            driver.moveTo(box, okX, y);
            driver.click();
            break;
          case Action::ClickCancel:
            driver.moveTo(box, g.right - g.left - 56, y);
            driver.click();
            break;
          case Action::Enter:
            driver.tap(XK_Return);
            break;
          case Action::Escape:
            driver.tap(XK_Escape);
            break;
          case Action::TabEnter:
            driver.tap(XK_Tab);
            driver.tap(XK_Return);
            break;
          // Sends the WM_PROTOCOLS delete request straight to the box and syncs so it reaches the
          // server before the step ends.
          case Action::CloseButton: {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = box;
            e.xclient.message_type = XInternAtom(driver.display(), "WM_PROTOCOLS", False);
            e.xclient.format = 32;
            e.xclient.data.l[0] =
                static_cast<long>(XInternAtom(driver.display(), "WM_DELETE_WINDOW", False));
            XSendEvent(driver.display(), box, False, NoEventMask, &e);
            XSync(driver.display(), False);
            break;
          }
        }
      }};
  int result = 0;
  {
    // The script ends with this block, right after show returns and before the checks.
    Script script(steps, 60);
    result = MessageBox::show(window->id(), u"确定删除选中的文件/文件夹？", u"提示", c.buttons);
  }
  ASSERT_NE(box, 0u) << "no window titled with the caption";
  EXPECT_EQ(result, c.expected);
  // Centred over the application window (100, 80, 320 x 240).
  EXPECT_NEAR((g.left + g.right) / 2, 260, 1);
  EXPECT_NEAR((g.top + g.bottom) / 2, 200, 1);
  settle();
  EXPECT_FALSE(driver.viewable(box));
  EXPECT_EQ(driver.focus(), window->id()) << "the focus comes back";
}

// With OK alone, Escape answers OK.
INSTANTIATE_TEST_SUITE_P(
    Answers, MessageBoxTest,
    ::testing::Values(
        BoxCase{"ClickOk", MessageBoxButtons::OkCancel, Action::ClickOk, kIdOk},
        BoxCase{"ClickCancel", MessageBoxButtons::OkCancel, Action::ClickCancel, kIdCancel},
        BoxCase{"EnterIsOk", MessageBoxButtons::OkCancel, Action::Enter, kIdOk},
        BoxCase{"EscapeIsCancel", MessageBoxButtons::OkCancel, Action::Escape, kIdCancel},
        BoxCase{"TabMovesToCancel", MessageBoxButtons::OkCancel, Action::TabEnter, kIdCancel},
        BoxCase{"CloseIsCancel", MessageBoxButtons::OkCancel, Action::CloseButton, kIdCancel},
        BoxCase{"EscapeWithOkOnly", MessageBoxButtons::Ok, Action::Escape, kIdOk},
        BoxCase{"ClickOkOnly", MessageBoxButtons::Ok, Action::ClickOk, kIdOk}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelvo::ui::test
