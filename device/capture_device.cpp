// SPDX-License-Identifier: MIT
// CaptureDevice: one opened camera, its preview state, frame counter and callbacks.
#include "device/capture_device.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/utf.h"
#include "device/frame_converter.h"
#include "kelvo/base.h"

namespace kelvo {

namespace {

// Frames per second of an interval in 100-ns units; 0 when the camera gives none.
double rateOf(int64_t interval) {
  return interval > 0 ? double(kIntervalUnitsPerSecond) / double(interval) : 0.0;
}

// The device whose callback the current thread is running, if any. Start, stop, pause, resume
// and format changes of that device are refused from inside its callbacks: they would wait for
// the very thread that is asking (or for a stop that waits for it).
thread_local const CaptureDevice* tInCallbackOf = nullptr;

struct CallbackScope {
  explicit CallbackScope(const CaptureDevice* d) : previous(tInCallbackOf) { tInCallbackOf = d; }
  ~CallbackScope() { tInCallbackOf = previous; }
  const CaptureDevice* previous;
};

}  // namespace

CaptureDevice::CaptureDevice(DeviceManager* manager, const DeviceCustomInfo* customInfo,
                             DeviceEntry entry, std::unique_ptr<CaptureSource> source,
                             int32_t index)
    : manager_(manager),
      customInfo_(customInfo),
      entry_(std::move(entry)),
      source_(std::move(source)),
      index_(index) {}

CaptureDevice::~CaptureDevice() { stopPreview(); }

int32_t CaptureDevice::index() {
  std::lock_guard lock(indexMutex_);
  return index_;
}

void CaptureDevice::onListRemoval(int32_t removedIndex) {
  std::lock_guard lock(indexMutex_);
  if (index_ == removedIndex)
    index_ = -1;
  else if (index_ > removedIndex)
    --index_;
}

int32_t CaptureDevice::state() {
  std::lock_guard lock(stateMutex_);
  return state_;
}

void CaptureDevice::setState(int32_t state) {
  std::lock_guard lock(stateMutex_);
  state_ = state;
}

int32_t CaptureDevice::displayName(char16_t* buffer) const {
  if (!buffer || entry_.displayName.empty()) return -1;
  return copyName(buffer, KELVO_DISPLAY_NAME_SIZE, entry_.displayName);
}

int32_t CaptureDevice::friendlyName(char16_t* buffer) const {
  if (!buffer || entry_.friendlyName.empty()) return -1;
  return copyName(buffer, KELVO_FRIENDLY_NAME_SIZE, entry_.friendlyName);
}

int32_t CaptureDevice::customInfo(DeviceCustomInfo* info) const {
  if (!info || !customInfo_) return 0;
  *info = *customInfo_;
  return 1;
}

void CaptureDevice::clearGrabbers() {
  std::lock_guard lock(grabberMutex_);
  width_ = height_ = frameCounter_ = -1;
  frameCallback_ = nullptr;
  frameUser_ = nullptr;
  stillCallback_ = nullptr;
  stillUser_ = nullptr;
}

void CaptureDevice::startDelivery() {
  {
    std::lock_guard lock(handoverMutex_);
    frameWaiting_ = false;
    accepting_ = true;
    delivering_ = true;
  }
  delivery_ = std::thread(&CaptureDevice::deliverFrames, this);
}

void CaptureDevice::stopDelivery() {
  {
    std::lock_guard lock(handoverMutex_);
    accepting_ = false;
    delivering_ = false;
    frameWaiting_ = false;  // a frame still waiting is dropped
  }
  handoverChanged_.notify_all();
  // Returns once the callback running now (if any) has returned.
  if (delivery_.joinable()) delivery_.join();
}

bool CaptureDevice::startPreview(FrameCallback frameCallback, void* frameUser,
                                 StillCallback stillCallback, void* stillUser) {
  if (tInCallbackOf == this) return false;
  std::lock_guard op(operationMutex_);
  if (state() != KELVO_STATE_STOPPED) return false;
  std::optional<CurrentFormat> format = source_->currentFormat();
  if (!format || format->width <= 0 || format->height <= 0 || !isConvertible(format->fourcc))
    return false;
  // The grabbers are filled before the camera runs, so the first buffer already finds them.
  {
    std::lock_guard lock(grabberMutex_);
    width_ = format->width;
    height_ = format->height;
    frameCounter_ = -1;
    frameCallback_ = frameCallback;
    frameUser_ = frameUser;
    stillCallback_ = stillCallback;
    stillUser_ = stillUser;
  }
  setState(KELVO_STATE_PREVIEWING);
  startDelivery();
  if (!source_->start(this)) {
    stopDelivery();
    clearGrabbers();
    setState(KELVO_STATE_STOPPED);
    return false;
  }
  bWriteInfo(5, u"Device=%p StartPreview Success", static_cast<void*>(handle()));
  return true;
}

bool CaptureDevice::stopPreview() {
  if (tInCallbackOf == this) return false;
  std::lock_guard op(operationMutex_);
  const int32_t s = state();
  if (s != KELVO_STATE_PREVIEWING && s != KELVO_STATE_STREAMING && s != KELVO_STATE_PAUSED)
    return false;
  // The source's thread must not wait for room in the hand-over while the source stops.
  {
    std::lock_guard lock(handoverMutex_);
    accepting_ = false;
  }
  handoverChanged_.notify_all();
  if (!source_->stop()) {
    std::lock_guard lock(handoverMutex_);
    accepting_ = true;
    return false;
  }
  stopDelivery();
  // Delivery has ended: no callback can be running now.
  clearGrabbers();
  setState(KELVO_STATE_STOPPED);
  bWriteInfo(5, u"Device=%p StopPreview Success", static_cast<void*>(handle()));
  return true;
}

bool CaptureDevice::pausePreview() {
  if (tInCallbackOf == this) return false;
  std::lock_guard op(operationMutex_);
  if (state() != KELVO_STATE_STREAMING) return false;
  if (!source_->pause()) return false;
  // A frame still waiting in the hand-over now finds the state Paused and is dropped uncounted.
  setState(KELVO_STATE_PAUSED);
  return true;
}

bool CaptureDevice::resumePreview() {
  if (tInCallbackOf == this) return false;
  std::lock_guard op(operationMutex_);
  if (state() != KELVO_STATE_PAUSED) return false;
  if (!source_->resume()) return false;
  setState(KELVO_STATE_STREAMING);
  return true;
}

void CaptureDevice::onBuffer(const uint8_t* data, size_t length) {
  // A buffer the source keeps: copied into one of the device's own.
  if (data && length > 0)
    copied_.assign(data, data + length);
  else
    length = 0;
  onFrame(copied_, length);
}

// On the source's streaming thread: waits for room, then hands the frame over by exchanging
// buffers (the source gets the buffer of a frame already delivered back).
void CaptureDevice::onFrame(std::vector<uint8_t>& frame, size_t length) {
  if (length > frame.size()) length = 0;
  std::unique_lock lock(handoverMutex_);
  handoverChanged_.wait(lock, [&] { return !frameWaiting_ || !accepting_; });
  if (!accepting_) return;
  waiting_.swap(frame);
  waitingLength_ = length;
  frameWaiting_ = true;
  lock.unlock();
  handoverChanged_.notify_all();
}

void CaptureDevice::deliverFrames() {
  std::vector<uint8_t> frame;
  for (;;) {
    size_t length;
    {
      std::unique_lock lock(handoverMutex_);
      handoverChanged_.wait(lock, [&] { return frameWaiting_ || !delivering_; });
      if (!delivering_) return;
      frame.swap(waiting_);
      length = waitingLength_;
      frameWaiting_ = false;
    }
    handoverChanged_.notify_all();
    deliver(frame.data(), length);
  }
}

void CaptureDevice::deliver(const uint8_t* data, size_t length) {
  {
    // A frame still on its way while the device pauses or stops is dropped uncounted; the first
    // counted frame turns Previewing into Streaming.
    std::lock_guard lock(stateMutex_);
    if (state_ != KELVO_STATE_PREVIEWING && state_ != KELVO_STATE_STREAMING) return;
    state_ = KELVO_STATE_STREAMING;
  }
  int32_t index, width, height;
  FrameCallback callback;
  void* user;
  {
    std::lock_guard lock(grabberMutex_);
    frameCounter_ = frameCounter_ == INT32_MAX ? 0 : frameCounter_ + 1;
    index = frameCounter_;
    width = width_;
    height = height_;
    callback = frameCallback_;
    user = frameUser_;
  }
  if (width <= 0 || height <= 0 || !callback || !data) return;
  const int32_t stride = bgrStride(width);
  // A buffer of another length is dropped; its index is used up all the same.
  if (length != size_t(height) * size_t(stride)) return;
  CallbackScope scope(this);
  callback(handle(), index, width, height, stride, 24, data, user);
}

void CaptureDevice::onStill() {
  StillCallback callback;
  void* user;
  {
    std::lock_guard lock(grabberMutex_);
    callback = stillCallback_;
    user = stillUser_;
  }
  if (!callback) return;
  CallbackScope scope(this);
  callback(handle(), user);
}

int32_t CaptureDevice::streamCaps(StreamCaps* caps) {
  std::vector<FormatCaps> formats = source_->formats();
  if (formats.empty() && !source_->currentFormat()) return -1;
  int32_t n = 0;
  for (const FormatCaps& f : formats) {
    if (n >= KELVO_MAX_STREAM_CAPS) break;
    StreamCaps c{};
    c.format = formatCodeOf(f.fourcc);
    c.width = f.width;
    c.height = f.height;
    c.minFrameRate = rateOf(f.maxInterval);
    c.maxFrameRate = rateOf(f.minInterval);
    bool duplicate = std::any_of(caps, caps + n, [&](const StreamCaps& e) {
      return e.format == c.format && e.width == c.width && e.height == c.height &&
             e.minFrameRate == c.minFrameRate && e.maxFrameRate == c.maxFrameRate;
    });
    if (!duplicate) caps[n++] = c;
  }
  return n;
}

bool CaptureDevice::streamInfo(StreamInfo* info) {
  std::optional<CurrentFormat> format = source_->currentFormat();
  if (!format) return false;
  info->format = formatCodeOf(format->fourcc);
  info->width = format->width;
  info->height = format->height;
  info->frameRate = rateOf(format->interval);
  return true;
}

bool CaptureDevice::setStreamInfo(const StreamInfo& info) {
  if (tInCallbackOf == this) return false;
  std::lock_guard op(operationMutex_);
  if (state() != KELVO_STATE_STOPPED) return false;
  if (info.format != KELVO_FORMAT_YUY2 && info.format != KELVO_FORMAT_MJPG) return false;
  // A rate that is not a positive finite number has no frame interval.
  if (!std::isfinite(info.frameRate) || info.frameRate <= 0.0) return false;
  if (info.width <= 0 || info.height <= 0) return false;
  const double interval = double(kIntervalUnitsPerSecond) / info.frameRate;
  if (interval < 1.0 || interval > 1e15) return false;
  std::optional<CurrentFormat> current = source_->currentFormat();
  if (!current) return false;
  CurrentFormat wanted = *current;
  wanted.fourcc = fourccOfFormatCode(info.format);
  wanted.width = info.width;
  wanted.height = info.height;
  wanted.interval = int64_t(interval);  // truncated toward zero: 30.0 fps is 333333
  return source_->setFormat(wanted);
}

bool CaptureDevice::controlRange(ControlFamily family, int32_t property, PropertyRange* range) {
  std::optional<ControlRange> r = source_->controlRange(family, property);
  if (!r) return false;
  *range = PropertyRange{r->minimum, r->maximum, r->step, r->defaultValue, r->flags};
  return true;
}

bool CaptureDevice::control(ControlFamily family, int32_t property, PropertyValue* value) {
  std::optional<ControlValue> v = source_->control(family, property);
  if (!v) return false;
  *value = PropertyValue{v->value, v->flags};
  return true;
}

bool CaptureDevice::setControl(ControlFamily family, int32_t property, const PropertyValue& value) {
  if (value.flags != KELVO_PROPERTY_AUTO && value.flags != KELVO_PROPERTY_MANUAL) return false;
  return source_->setControl(family, property, ControlValue{value.value, value.flags});
}

}  // namespace kelvo
