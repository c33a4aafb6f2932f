// SPDX-License-Identifier: MIT
// A test fixture with an application window on the X server and the events of kit windows.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "ui/window.h"
#include "x_driver.h"

namespace kelvo::ui::test {

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!driver.ok()) GTEST_SKIP() << "no X display (run under xvfb-run -a)";
    app = driver.makeAppWindow(100, 80, 320, 240);
  }
  void TearDown() override {
    window.reset();
    if (!driver.ok()) return;
    if (app) {
      XDestroyWindow(driver.display(), app);
      XSync(driver.display(), False);
    }
    driver.pump(20);
  }

  // A kit window on the application window whose events are recorded.
  std::unique_ptr<Window> make(const WindowOptions& options = {}) {
    return Window::create(app, options, [this](Window&, const Event& e) { events.push_back(e); });
  }
  int count(EventType type) const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [type](const Event& e) { return e.type == type; }));
  }
  std::vector<Event> only(std::initializer_list<EventType> types) const {
    std::vector<Event> out;
    for (const Event& e : events)
      if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
    return out;
  }
  // Pumps until the pointer, keys and windows have settled.
  void settle(int ms = 60) { driver.pump(ms); }

  XDriver driver;
  ::Window app = 0;
  std::unique_ptr<Window> window;
  std::vector<Event> events;
};

}  // namespace kelvo::ui::test
