// SPDX-License-Identifier: MIT
// The control panels over a virtual camera: a slider changes the camera's brightness, the
// format list changes its capture format. The panels are filled from the device's own interface
// as the capture library fills them.
#include <cstdlib>
#include <filesystem>
#include <glib.h>

#include "base/utf.h"
#include "kelvo/device.h"
#include "property_window_rows.h"
#include "script.h"
#include "ui/property_window.h"
#include "x11.h"

namespace kelvo::ui::test {
namespace {

class CameraPanelTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    if (IsSkipped()) return;
    char pattern[] = "/tmp/kelvo-ui-cameras-XXXXXX";
    folder_ = ::mkdtemp(pattern);
    std::string camera =
        "[Camera]\nName=Desk Camera\nVendorId=1d6b\nProductId=0104\n"
        "Formats=YUY2 160x120@30;MJPG 320x240@5-30\nNoise=0\n"
        "[Control Brightness]\nMin=0\nMax=255\nStep=1\nDefault=128\nAuto=false\n"
        "[Control Focus]\nMin=0\nMax=100\nStep=1\nDefault=50\nAuto=true\n";
    g_file_set_contents((folder_ + "/desk.vcam").c_str(), camera.c_str(), -1, nullptr);
    setenv("KELVO_VIRTUAL_CAMERAS", folder_.c_str(), 1);
    setenv("KELVO_V4L2", "0", 1);
    manager_ = dCreateDevMgr(nullptr, nullptr);
    ASSERT_NE(manager_, nullptr);
    ASSERT_EQ(dGetDevCount(manager_), 1);
    device_ = dCreateDev(manager_, 0);
    ASSERT_NE(device_, nullptr);
    window = make();
    settle();
  }
  void TearDown() override {
    if (device_) dReleaseDev(device_);
    if (manager_) dReleaseDevMgr(manager_);
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
    UiFixture::TearDown();
  }

  // The camera's image controls as the panel shows them.
  std::vector<PropertyControl> imageControls() {
    std::vector<PropertyControl> controls;
    for (int32_t property = VideoProcAmp_Brightness; property <= VideoProcAmp_Gain; ++property) {
      PropertyRange range;
      PropertyValue value;
      if (!dGetVideoProcAmpCaps(device_, property, &range) ||
          !dGetVideoProcAmp(device_, property, &value))
        continue;
      PropertyControl c;
      c.id = property;
      c.name = property == VideoProcAmp_Brightness ? u"亮度" : u"其他";
      c.minimum = range.minimum;
      c.maximum = range.maximum;
      c.step = range.step;
      c.defaultValue = range.defaultValue;
      c.value = value.value;
      c.canAuto = range.flags & KELVO_PROPERTY_AUTO;
      c.canManual = range.flags & KELVO_PROPERTY_MANUAL;
      c.automatic = value.flags == KELVO_PROPERTY_AUTO;
      controls.push_back(c);
    }
    return controls;
  }

  std::string folder_;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
};

TEST_F(CameraPanelTest, SliderChangesTheCameraBrightness) {
  std::vector<PropertyControl> controls = imageControls();
  ASSERT_EQ(controls.size(), 1u);
  ::Window panel = 0;
  Script script(
      {[&] { panel = driver.findByTitle("Desk Camera"); },
       [&] { clickRow(driver, panel, 0, trackX(0.25)); }, [&] { clickOk(driver, panel, 1); }},
      50);
  ASSERT_TRUE(PropertyWindow::showControls(
      window->id(), u"Desk Camera", controls, [&](const PropertyControl& c) {
        PropertyValue v{c.value, c.automatic ? KELVO_PROPERTY_AUTO : KELVO_PROPERTY_MANUAL};
        return dSetVideoProcAmp(device_, c.id, &v) == 1;
      }));
  ASSERT_NE(panel, 0u);
  PropertyValue now{};
  ASSERT_EQ(dGetVideoProcAmp(device_, VideoProcAmp_Brightness, &now), 1);
  EXPECT_NEAR(now.value, 64, 2);
  EXPECT_EQ(now.flags, KELVO_PROPERTY_MANUAL);
}

TEST_F(CameraPanelTest, FormatListSetsTheCaptureFormatWhileStopped) {
  StreamCaps caps[KELVO_MAX_STREAM_CAPS];
  int32_t count = dGetStreamCaps(device_, caps);
  ASSERT_EQ(count, 2);
  std::vector<std::u16string> rows;
  for (int32_t i = 0; i < count; ++i)
    rows.push_back((caps[i].format == KELVO_FORMAT_MJPG ? u"MJPG " : u"YUY2 ") +
                   toUtf16(std::to_string(caps[i].width) + " x " + std::to_string(caps[i].height)));
  ::Window panel = 0;
  Script script({[&] { panel = driver.findByTitle("Desk Camera"); },
                 [&] {
                   driver.moveTo(panel, 100, kMargin + 24 + 12);
                   driver.click();
                 },
                 [&] { driver.tap(XK_Return); }},
                50);
  ASSERT_TRUE(PropertyWindow::showFormats(window->id(), u"Desk Camera", rows, 0, [&](int i) {
    StreamInfo info{caps[i].format, caps[i].width, caps[i].height, caps[i].maxFrameRate};
    return dSetStreamInfo(device_, &info) == 1;
  }));
  StreamInfo now{};
  ASSERT_EQ(dGetStreamInfo(device_, &now), 1);
  EXPECT_EQ(now.format, KELVO_FORMAT_MJPG);
  EXPECT_EQ(now.width, 320);
  EXPECT_EQ(now.height, 240);
}

}  // namespace
}  // namespace kelvo::ui::test
