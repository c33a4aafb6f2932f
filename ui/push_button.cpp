// SPDX-License-Identifier: MIT
// A push button drawn inside the kit's dialogs (message box, property windows).
#include "ui/push_button.h"

#include "ui/painter.h"

namespace kelvo::ui {

void PushButton::draw(Painter& painter) const {
  const KelvoRect& r = rect_;
  painter.fillRect(r, pressed ? Color{204, 228, 247} : Color{225, 225, 225});
  Color edge = focused ? Color{0, 120, 215} : Color{173, 173, 173};
  KelvoPoint frame[] = {{r.left, r.top},
                        {r.right - 1, r.top},
                        {r.right - 1, r.bottom - 1},
                        {r.left, r.bottom - 1},
                        {r.left, r.top}};
  painter.polyline(frame, 5, focused ? 2 : 1, edge);
  painter.drawText(makeFont(u"微软雅黑", 17, 0, 400), text_, r, kTextCenter | kTextVCenter,
                   Color{0, 0, 0});
}

}  // namespace kelvo::ui
