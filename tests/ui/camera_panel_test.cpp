// SPDX-License-Identifier: MIT
// The camera's property windows over a virtual camera, opened through the capture library's
// exports: a slider changes the camera's brightness, the format list changes its capture format
// and is refused while the camera runs.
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

  std::string folder_;
  KelvoDevMgr* manager_ = nullptr;
  KelvoDevice* device_ = nullptr;
};

TEST_F(CameraPanelTest, SliderChangesTheCameraBrightness) {
  // Rows: brightness (the image property), then focus (the camera control).
  ::Window panel = 0;
  Script script(
      {[&] { panel = driver.findByTitle("Desk Camera"); },
       [&] { clickRow(driver, panel, 0, trackX(0.25)); }, [&] { clickOk(driver, panel, 2); }},
      50);
  ASSERT_EQ(dShowCaptureFilter(device_, window->id()), 1);
  ASSERT_NE(panel, 0u);
  PropertyValue now{};
  ASSERT_EQ(dGetVideoProcAmp(device_, VideoProcAmp_Brightness, &now), 1);
  EXPECT_NEAR(now.value, 64, 2);
  EXPECT_EQ(now.flags, KELVO_PROPERTY_MANUAL);
  EXPECT_EQ(dShowCaptureFilter(nullptr, window->id()), 0);
}

TEST_F(CameraPanelTest, FormatListSetsTheCaptureFormatWhileStopped) {
  // Rows: YUY2 160 x 120, then MJPG 320 x 240; the second is chosen.
  ::Window panel = 0;
  Script script({[&] { panel = driver.findByTitle("Desk Camera"); },
                 [&] {
                   driver.moveTo(panel, 100, kMargin + 24 + 12);
                   driver.click();
                 },
                 [&] { driver.tap(XK_Return); }},
                50);
  ASSERT_EQ(dShowCapturePin(device_, window->id()), 1);
  ASSERT_NE(panel, 0u);
  StreamInfo now{};
  ASSERT_EQ(dGetStreamInfo(device_, &now), 1);
  EXPECT_EQ(now.format, KELVO_FORMAT_MJPG);
  EXPECT_EQ(now.width, 320);
  EXPECT_EQ(now.height, 240);

  // While the camera runs its output cannot change: the window is not shown.
  ASSERT_EQ(dStartPreview(
                device_, [](KelvoDevice*, int32_t, int32_t, int32_t, int32_t, int32_t,
                            const unsigned char*, void*) {},
                nullptr, nullptr, nullptr),
            1);
  EXPECT_EQ(dShowCapturePin(device_, window->id()), 0);
  EXPECT_EQ(dStopPreview(device_), 1);
  EXPECT_EQ(dShowCapturePin(nullptr, window->id()), 0);
}

}  // namespace
}  // namespace kelvo::ui::test
