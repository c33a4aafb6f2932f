// SPDX-License-Identifier: MIT
// CaptureBackend and CaptureSource: what the device manager and device objects stand on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvo {

// One camera as the platform lists it. The display name is unique per camera and carries the
// vendor digits at characters 24-27 and the product digits at 33-36.
struct DeviceEntry {
  std::u16string displayName;
  std::u16string friendlyName;  // empty when the camera has none
};

enum class HotplugEvent { Arrival, Removal };

// Frame intervals are in units of 100 ns (10 000 000 / frames per second).
constexpr int64_t kIntervalUnitsPerSecond = 10'000'000;

// One capability of the capture output: a pixel format at its largest size, and the range of
// frame intervals it offers there.
struct FormatCaps {
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  int64_t minInterval = 0;
  int64_t maxInterval = 0;
};

// The capture output's current format.
struct CurrentFormat {
  uint32_t fourcc = 0;
  int32_t width = 0;
  int32_t height = 0;
  int64_t interval = 0;  // 0 when the camera does not say
};

enum class ControlFamily { Image, Camera };

struct ControlRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t step = 0;
  int32_t defaultValue = 0;
  int32_t flags = 0;  // 1 automatic mode offered, 2 manual mode offered
};

struct ControlValue {
  int32_t value = 0;
  int32_t flags = 0;  // 1 automatic, 2 manual
};

// Receives what a running source produces, on the source's streaming thread.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One frame converted to 24-bit BGR rows bottom-up (stride = width * 3 rounded up to 4). A
  // camera buffer that was short or did not decode arrives with a length that does not match.
  virtual void onBuffer(const uint8_t* data, size_t length) = 0;
  // The same frame in a buffer that the source gives up: the sink may take it by exchanging
  // buffers, so that frame then holds another buffer (of any size) for the source to fill next.
  // Sources that convert into a buffer of their own call this one; it saves a copy.
  virtual void onFrame(std::vector<uint8_t>& frame, size_t length) {
    onBuffer(frame.data(), length);
  }
  // The camera's still button or still output fired.
  virtual void onStill() = 0;
};

// One opened camera.
class CaptureSource {
 public:
  virtual ~CaptureSource() = default;

  // The capabilities in the order the camera reports them (duplicates possible).
  virtual std::vector<FormatCaps> formats() = 0;
  virtual std::optional<CurrentFormat> currentFormat() = 0;
  // Sets format, size and interval while not running; false when the camera refuses (then the
  // current format is unchanged).
  virtual bool setFormat(const CurrentFormat& format) = 0;

  // The property numbers are the kit's (VideoProcAmpProperty, CameraControlProperty).
  virtual std::optional<ControlRange> controlRange(ControlFamily family, int32_t property) = 0;
  virtual std::optional<ControlValue> control(ControlFamily family, int32_t property) = 0;
  // flags is 1 or 2 (checked by the caller); false when the camera refuses.
  virtual bool setControl(ControlFamily family, int32_t property, ControlValue value) = 0;

  // Starts delivering frames of currentFormat() to sink. False leaves the source stopped.
  virtual bool start(FrameSink* sink) = 0;
  // Ends delivery; when it returns, no sink call is running or will run.
  virtual bool stop() = 0;
  // While paused no frame reaches the sink; the camera may keep running.
  virtual bool pause() = 0;
  virtual bool resume() = 0;
};

// A family of cameras (V4L2 nodes, virtual cameras).
class CaptureBackend {
 public:
  using Listener = std::function<void(HotplugEvent)>;
  virtual ~CaptureBackend() = default;

  // The cameras present now, in a stable order.
  virtual std::vector<DeviceEntry> enumerate() = 0;
  // Whether this backend made the display name.
  virtual bool owns(const std::u16string& displayName) const = 0;
  // Opens the camera; null when it is gone or cannot be opened.
  virtual std::unique_ptr<CaptureSource> open(const std::u16string& displayName) = 0;
  // Reports arrivals and removals to listener on the calling thread's GLib thread-default main
  // context until unwatch() or destruction. A backend without hot-plug reports nothing.
  virtual void watch(Listener listener) = 0;
  virtual void unwatch() = 0;
};

// The V4L2 cameras and, when KELVO_VIRTUAL_CAMERAS names a folder, the virtual cameras.
std::unique_ptr<CaptureBackend> makeSystemBackend();

}  // namespace kelvo
