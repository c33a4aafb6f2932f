// SPDX-License-Identifier: MIT
// The camera's two property windows: its controls (dShowCaptureFilter) and its capture formats
// (dShowCapturePin), shown with the desktop layer's control panels over the caller's window.
#include <string>
#include <vector>

#include "base/export_guard.h"
#include "base/utf.h"
#include "kelvo/device.h"
#include "ui/property_window.h"

namespace {

using kelvo::ui::PropertyControl;

// Pairs a property id of the device API with the label the panel shows.
struct ControlName {
  int32_t id;
  const char16_t* name;
};

// The names of the image properties and the camera controls, as the panels label them.
constexpr ControlName kImageControls[] = {
    {VideoProcAmp_Brightness, u"亮度"},      {VideoProcAmp_Contrast, u"对比度"},
    {VideoProcAmp_Hue, u"色调"},             {VideoProcAmp_Saturation, u"饱和度"},
    {VideoProcAmp_Sharpness, u"清晰度"},     {VideoProcAmp_Gamma, u"伽玛"},
    {VideoProcAmp_ColorEnable, u"启用颜色"}, {VideoProcAmp_WhiteBalance, u"白平衡"},
    {VideoProcAmp_BacklightCompensation, u"逆光对比"}, {VideoProcAmp_Gain, u"增益"},
};
// The camera controls' ids are shifted by kCameraControlBase when collected.
constexpr ControlName kCameraControls[] = {
    {CameraControl_Pan, u"全景"},      {CameraControl_Tilt, u"倾斜"},
    {CameraControl_Roll, u"滚动"},     {CameraControl_Zoom, u"缩放"},
    {CameraControl_Exposure, u"曝光"}, {CameraControl_Iris, u"光圈"},
    {CameraControl_Focus, u"焦点"},
};

// Camera controls get ids of their own so that one apply function serves both kinds.
constexpr int kCameraControlBase = 100;

std::u16string friendlyName(KelvoDevice* device) {
  // The buffer is zero-filled, so the string ends at the first zero even if the call writes
  // nothing.
  KelvoChar name[256] = {};
  dGetFriendlyName(device, name);
  return name;
}

template <class Caps, class Get>
void collect(std::vector<PropertyControl>& controls, const ControlName* names, size_t count,
             int idBase, Caps caps, Get get) {
  // A control whose range or value query fails is skipped, so the panels list only what the device
  // answers for.
  for (size_t i = 0; i < count; ++i) {
    PropertyRange range{};
    PropertyValue value{};
    if (!caps(names[i].id, &range) || !get(names[i].id, &value)) continue;
    PropertyControl control;
    // Image properties keep their ids and camera controls get 100 + id, so the apply callback can
    // route each one back to its own setter.
    control.id = idBase + names[i].id;
    control.name = names[i].name;
    control.minimum = range.minimum;
    control.maximum = range.maximum;
    // A step of zero or below becomes 1.
    control.step = range.step > 0 ? range.step : 1;
    control.defaultValue = range.defaultValue;
    control.value = value.value;
    control.canAuto = (range.flags & KELVO_PROPERTY_AUTO) != 0;
    control.canManual = (range.flags & KELVO_PROPERTY_MANUAL) != 0;
    // automatic is set only when the value's flags equal KELVO_PROPERTY_AUTO exactly.
    control.automatic = value.flags == KELVO_PROPERTY_AUTO;
    controls.push_back(std::move(control));
  }
}

// For example, MJPG 1280×720 at 30 fps gives u"MJPG 1280 x 720, 30 fps". %.4g prints 30 without
// trailing zeros and 29.97 as written; formats other than MJPG and YUY2 show "----".
std::u16string formatRow(const StreamCaps& caps) {
  std::u16string kind = caps.format == KELVO_FORMAT_MJPG   ? u"MJPG"
                        : caps.format == KELVO_FORMAT_YUY2 ? u"YUY2"
                                                           : u"----";
  char text[96];
  std::snprintf(text, sizeof text, " %d x %d, %.4g fps", caps.width, caps.height,
                caps.maxFrameRate);
  return kind + kelvo::toUtf16(text);
}

}  // namespace

extern "C" KELVO_API int32_t KELVO_CALL dShowCaptureFilter(KelvoDevice* device,
                                                           KelvoWindow parent) {
  return kelvo::guarded(u"dShowCaptureFilter", 0, [&]() -> int32_t {
    // Returns 0 for a null device or a negative state. Otherwise it returns 1 only when the window
    // was shown.
    if (!device || dGetState(device) < 0) return 0;
    std::vector<PropertyControl> controls;
    collect(
        controls, kImageControls, std::size(kImageControls), 0,
        [&](int32_t id, PropertyRange* r) { return dGetVideoProcAmpCaps(device, id, r) == 1; },
        [&](int32_t id, PropertyValue* v) { return dGetVideoProcAmp(device, id, v) == 1; });
    collect(
        controls, kCameraControls, std::size(kCameraControls), kCameraControlBase,
        [&](int32_t id, PropertyRange* r) { return dGetCameraControlCaps(device, id, r) == 1; },
        [&](int32_t id, PropertyValue* v) { return dGetCameraControl(device, id, v) == 1; });
    if (controls.empty()) return 0;  // no property pages
    bool shown = kelvo::ui::PropertyWindow::showControls(
        parent, friendlyName(device), std::move(controls), [&](const PropertyControl& c) {
          PropertyValue value{c.value, c.automatic ? KELVO_PROPERTY_AUTO : KELVO_PROPERTY_MANUAL};
          // For example, camera control 3 is shown as 103 and set again as 3.
          if (c.id >= kCameraControlBase) {
            return dSetCameraControl(device, c.id - kCameraControlBase, &value) == 1;
          }
          return dSetVideoProcAmp(device, c.id, &value) == 1;
        });
    return shown ? 1 : 0;
  });
}

extern "C" KELVO_API int32_t KELVO_CALL dShowCapturePin(KelvoDevice* device, KelvoWindow parent) {
  return kelvo::guarded(u"dShowCapturePin", 0, [&]() -> int32_t {
    // The capture output can only change while the camera is stopped.
    if (!device || dGetState(device) != KELVO_STATE_STOPPED) return 0;
    StreamCaps caps[KELVO_MAX_STREAM_CAPS];
    int32_t count = dGetStreamCaps(device, caps);
    // Zero or a negative count means there is nothing to offer, and no window opens.
    if (count <= 0) return 0;
    StreamInfo current{};
    int currentRow = -1;
    // Only format and size are compared, not frame rate; the first equal row is preselected.
    // currentRow stays −1, preselecting nothing, when the query fails or no row matches.
    if (dGetStreamInfo(device, &current) == 1) {
      for (int32_t i = 0; i < count; ++i) {
        if (caps[i].format == current.format && caps[i].width == current.width &&
            caps[i].height == current.height) {
          currentRow = i;
          break;
        }
      }
    }
    std::vector<std::u16string> rows;
    for (int32_t i = 0; i < count; ++i) rows.push_back(formatRow(caps[i]));
    bool shown = kelvo::ui::PropertyWindow::showFormats(
        parent, friendlyName(device), rows, currentRow, [&](int index) {
          // The chosen row's maximum frame rate is requested along with its format and size.
          const StreamCaps& chosen = caps[index];
          StreamInfo info{chosen.format, chosen.width, chosen.height, chosen.maxFrameRate};
          return dSetStreamInfo(device, &info) == 1;
        });
    return shown ? 1 : 0;
  });
}
