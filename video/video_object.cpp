// SPDX-License-Identifier: MIT
// VideoObject: the processed video of one device, behind a KelvoVideo handle.
#include "video/video_object.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "kelvo/base.h"

namespace kelvo {

namespace {

ImagePtr imageFromFrame(int32_t width, int32_t height, int32_t stride, const unsigned char* data) {
  return ImagePtr(iCreateImageFromRawData(width, height, 1, data, stride, 2));
}

// Copies a device frame (24-bit rows bottom-up) into an existing colour image of its size, which
// then looks exactly as imageFromFrame would make it. False when the image does not fit.
bool fillFromFrame(KelvoImage* image, int32_t width, int32_t height, int32_t stride,
                   const unsigned char* data) {
  if (iGetImageWidth(image) != width || iGetImageHeight(image) != height ||
      iGetImageType(image) != 1)
    return false;
  unsigned char* bits = iGetImageBits(image);
  const int pitch = iGetImagePitch(image);
  const size_t row = size_t(width) * 3;
  if (!bits || pitch < 0 || size_t(pitch) < row) return false;
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(bits + size_t(y) * size_t(pitch), data + size_t(height - 1 - y) * size_t(stride),
                row);
  return true;
}

}  // namespace

std::unique_ptr<VideoObject> VideoObject::create(KelvoDevice* device, VideoReadyCallback ready,
                                                 void* readyUser, VideoStillCallback still,
                                                 void* stillUser) {
  std::unique_ptr<VideoObject> video(new VideoObject(device, ready, readyUser, still, stillUser));
  if (!dStartPreview(device, &VideoObject::onFrame, video.get(), &VideoObject::onStill,
                     video.get()))
    return nullptr;
  video->previewing_ = true;
  return video;
}

VideoObject::VideoObject(KelvoDevice* device, VideoReadyCallback ready, void* readyUser,
                         VideoStillCallback still, void* stillUser)
    : device_(device),
      ready_(ready),
      readyUser_(readyUser),
      still_(still),
      stillUser_(stillUser),
      notifier_(std::make_unique<Notifier>([this](const Message& m) { handleMessage(m); },
                                           [this](const Message& m) { disposeMessage(m); })) {
  int32_t w = 0, h = 0;
  if (streamSize(w, h)) {
    settings_.resetRoi(w, h);
    // The two frame buffers that take turns as the current frame, made here on the creating
    // thread rather than by the streaming thread: the memory that thread allocates is then left
    // to the display images, which another thread frees. (Two 8 MP frames would fill its
    // allocator's region, and every display image would be mapped and faulted in afresh.)
    for (int i = 0; i < 2; ++i)
      if (ImagePtr spare{iCreateImage(w, h, KELVO_IMAGE_COLOR)})
        spares_.push_back(std::move(spare));
  }
}

VideoObject::~VideoObject() { shutDown(); }

void VideoObject::release() {
  shutDown();
  if (handlerDepth_ > 0)
    deleteWhenIdle_ = true;
  else
    delete this;
}

void VideoObject::shutDown() {
  stopShow();
  disableMotion();
  if (previewing_) {
    dStopPreview(device_);
    previewing_ = false;
  }
  // Frames still queued are released by the disposer; nothing runs after the close.
  notifier_->close();
  std::lock_guard lock(settingsMutex_);
  settings_.overlays().clearWatermarks();
  settings_.overlays().clearDates();
  std::lock_guard frameLock(frameMutex_);
  current_.reset();
  spares_.clear();
}

bool VideoObject::streamSize(int32_t& width, int32_t& height) {
  StreamInfo info{};
  if (!dGetStreamInfo(device_, &info) || info.width <= 0 || info.height <= 0) return false;
  width = info.width;
  height = info.height;
  return true;
}

std::optional<std::pair<int32_t, int32_t>> VideoObject::videoSize() {
  int32_t w = 0, h = 0;
  if (!streamSize(w, h)) return std::nullopt;
  std::lock_guard lock(settingsMutex_);
  return std::make_pair(settings_.orientedWidth(w, h), settings_.orientedHeight(w, h));
}

VideoObject::DisplayTarget VideoObject::displayTarget() const {
  std::lock_guard lock(targetMutex_);
  return display_;
}

VideoObject::MotionTarget VideoObject::motionTarget() const {
  std::lock_guard lock(targetMutex_);
  return motionCopy_;
}

// ---- Streaming threads --------------------------------------------------------------------

void KELVO_CALL VideoObject::onStill(KelvoDevice*, void* user) {
  auto* video = static_cast<VideoObject*>(user);
  if (video->still_) video->notifier_->post({WM_VIDEO_STILL, 0, 0, nullptr});
}

void KELVO_CALL VideoObject::onFrame(KelvoDevice*, int32_t index, int32_t width, int32_t height,
                                     int32_t stride, int32_t bpp, const unsigned char* data,
                                     void* user) {
  if (bpp != 24 || data == nullptr || width <= 0 || height <= 0 || stride < width * 3) return;
  auto* video = static_cast<VideoObject*>(user);
  try {
    video->handleFrame(index, width, height, stride, data);
  } catch (const std::exception& e) {
    bWriteInfo(4, u"[video] frame %d: exception: %S", index, e.what());
  } catch (...) {
    bWriteInfo(4, u"[video] frame %d: unknown exception", index);
  }
}

void VideoObject::handleFrame(int32_t index, int32_t width, int32_t height, int32_t stride,
                              const unsigned char* data) {
  {
    std::unique_lock motionLock(motionMutex_);
    // The frame is copied once: the new current frame, in a spare buffer when one fits, serves the
    // motion comparison and the display too. current_ is written only by this thread, so it is read
    // here without the frame lock.
    ImagePtr frame;
    if (!spares_.empty()) {
      frame = std::move(spares_.back());
      spares_.pop_back();
    }
    if (!frame || !fillFromFrame(frame.get(), width, height, stride, data))
      frame = imageFromFrame(width, height, stride, data);
    // Motion comparison against the frame before this one.
    int32_t difference = -1;
    if (motion_.callback && current_ && frame) {
      difference = iCompareImage(current_.get(), frame.get());
      bWriteInfo(4, u"移动侦测比较结果ret=%d", difference);
    }
    ImagePtr previous;
    {
      std::lock_guard frameLock(frameMutex_);
      previous = std::move(current_);
      current_ = std::move(frame);
      currentIndex_ = index;
    }
    // Nobody else reaches the previous frame once it is swapped out under the frame lock.
    if (previous) spares_.push_back(std::move(previous));
    if (difference != -1 && detector_.feed(difference)) motionDecision(difference, current_.get());
  }

  displayStep(index);

  if (index == 0 && ready_) notifier_->post({WM_VIDEO_READY, 0, 0, nullptr});
}

// Under the motion lock: the picture has just settled after motion.
void VideoObject::motionDecision(int32_t, const KelvoImage* comparison) {
  if (!comparison || !iDetectImageObject(comparison)) return;
  const uint64_t ticket = motionShake_.open();
  if (notifier_->send({WM_VIDEO_MOVE, ticket, 0, nullptr}))
    motionShake_.wait(ticket);
  else
    motionShake_.complete(ticket);
  applyPendingMotion();
}

// Under the motion lock, after a wait for the creating thread.
void VideoObject::applyPendingMotion() {
  std::optional<MotionTarget> pending;
  {
    std::lock_guard lock(pendingMutex_);
    pending.swap(pendingMotion_);
  }
  if (!pending) return;
  motion_ = *pending;
  detector_.clear();
  std::lock_guard lock(targetMutex_);
  motionCopy_ = *pending;
}

void VideoObject::displayStep(int32_t index) {
  std::lock_guard displayLock(displayMutex_);
  if (!displayTarget().callback) return;
  // The display image is made straight from the current frame (only this thread replaces it),
  // oriented in the same pass.
  const KelvoImage* frame = current_.get();
  if (!frame) return;
  DisplayRendering rendering;
  {
    std::lock_guard settingsLock(settingsMutex_);
    rendering = settings_.renderForDisplayFrom(frame);
  }
  if (!rendering.image) return;
  sendFrame(WM_VIDEO_FRAME, std::move(rendering), index, KelvoRect{-1, -1, -1, -1}, displayShake_);
}

void VideoObject::sendFrame(uint32_t id, DisplayRendering rendering, int32_t index,
                            const KelvoRect& rect, Handshake& handshake) {
  auto* message = new FrameMessage;
  message->image = rendering.image.release();
  message->index = index;
  message->rect = rect;
  message->regions = std::move(rendering.regions);
  message->ticket = handshake.open();
  const uint64_t ticket = message->ticket;
  // A notifying send: handled at once on the creating thread, queued from any other.
  if (notifier_->send({id, 0, 0, message})) {
    handshake.wait(ticket);
  } else {
    // The disposer has released the image and freed the message.
    bWriteInfo(4, u"SendNotifyMessageW 失败，销毁图像");
    handshake.complete(ticket);
  }
}

// ---- The creating thread ------------------------------------------------------------------

void VideoObject::handleMessage(const Message& m) {
  ++handlerDepth_;
  dispatch(m);
  if (--handlerDepth_ == 0 && deleteWhenIdle_) delete this;
}

void VideoObject::dispatch(const Message& m) {
  switch (m.id) {
    case WM_VIDEO_READY:
      if (ready_) ready_(handle(), readyUser_);
      break;
    case WM_VIDEO_STILL:
      if (still_) still_(handle(), stillUser_);
      break;
    case WM_VIDEO_FRAME:
      handleFrameMessage(static_cast<FrameMessage*>(m.payload), false);
      break;
    case WM_VIDEO_REFRESH:
      handleFrameMessage(static_cast<FrameMessage*>(m.payload), true);
      break;
    case WM_VIDEO_MOVE:
      handleMove(m.wparam);
      break;
    default:
      break;
  }
}

void VideoObject::disposeMessage(const Message& m) {
  if (m.id == WM_VIDEO_FRAME || m.id == WM_VIDEO_REFRESH) {
    auto* frame = static_cast<FrameMessage*>(m.payload);
    if (!frame) return;
    iReleaseImage(frame->image);
    (m.id == WM_VIDEO_FRAME ? displayShake_ : refreshShake_).complete(frame->ticket);
    delete frame;
  } else if (m.id == WM_VIDEO_MOVE) {
    motionShake_.complete(m.wparam);
  }
}

void VideoObject::handleFrameMessage(FrameMessage* m, bool refresh) {
  std::unique_ptr<FrameMessage> message(m);
  if (!message) return;
  Handshake& handshake = refresh ? refreshShake_ : displayShake_;
  const DisplayTarget target = displayTarget();
  if (!showing_.load() || !target.callback) {
    bWriteInfo(4, refresh ? u"前台不再显示销毁图像" : u"后台不再显示销毁图像");
    iReleaseImage(message->image);
    // The sender was released by the stop already; completing again changes nothing.
    handshake.complete(message->ticket);
    return;
  }
  const bool fresh = refresh ? message->index >= lastShown_ : message->index > lastShown_;
  if (!fresh) {
    bWriteInfo(4, refresh ? u"前台滞后销毁图像" : u"后台滞后销毁图像");
    iReleaseImage(message->image);
    handshake.complete(message->ticket);
    return;
  }
  const KelvoRect& r = message->rect;
  const bool hasRect = !(r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1);
  const auto count = static_cast<int32_t>(message->regions.size());
  lastShown_ = message->index;
  // The image belongs to the callee from here on.
  target.callback(handle(), message->image, hasRect ? &message->rect : nullptr,
                  count ? message->regions.data() : nullptr, count, target.user);
  handshake.complete(message->ticket);
}

void VideoObject::handleMove(uint64_t ticket) {
  // A wait released by a detaching operation in the meantime is over: nothing to report.
  if (!motionShake_.isOpen(ticket)) return;
  const MotionTarget target = motionTarget();
  if (motionEnabled_.load() && target.callback) {
    const uint64_t outer = motionCallbackTicket_;
    motionCallbackTicket_ = ticket;
    target.callback(handle(), target.user);
    motionCallbackTicket_ = outer;
  }
  motionShake_.complete(ticket);
}

// ---- Display attachment -------------------------------------------------------------------

std::unique_lock<std::mutex> VideoObject::lockReleasing(std::mutex& mutex, Handshake& a,
                                                        Handshake* b) {
  if (!isCreatingThread()) return std::unique_lock(mutex);
  // The holder may be waiting for this very thread: release its wait, then try again.
  for (;;) {
    std::unique_lock lock(mutex, std::try_to_lock);
    if (lock.owns_lock()) return lock;
    a.releaseAll();
    if (b) b->releaseAll();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

void VideoObject::startShow(ShowFrameCallback callback, void* user) {
  showing_.store(true);
  auto lock = lockReleasing(displayMutex_, displayShake_, &refreshShake_);
  std::lock_guard target(targetMutex_);
  display_ = {callback, user};
}

void VideoObject::stopShow() {
  if (isCreatingThread()) {
    displayShake_.releaseAll();
    refreshShake_.releaseAll();
  }
  {
    auto lock = lockReleasing(displayMutex_, displayShake_, &refreshShake_);
    std::lock_guard target(targetMutex_);
    display_ = {};
  }
  showing_.store(false);
}

// ---- Motion detection ---------------------------------------------------------------------

void VideoObject::enableMotion(MoveDetectCallback callback, void* user) {
  motionEnabled_.store(true);
  std::unique_lock<std::mutex> lock;
  if (isCreatingThread()) {
    for (;;) {
      lock = std::unique_lock(motionMutex_, std::try_to_lock);
      if (lock.owns_lock()) break;
      if (motionShake_.anyOpen()) {
        // The streaming thread holds the motion lock and waits for this thread: hand the new
        // setting over; it applies it when its wait ends. Inside the motion callback the wait
        // ends when the callback returns; anywhere else it is released now, and the report it
        // waited for is dropped (the counters start afresh).
        {
          std::lock_guard pending(pendingMutex_);
          pendingMotion_ = MotionTarget{callback, user};
        }
        const bool insideCallback =
            motionCallbackTicket_ != 0 && motionShake_.isOpen(motionCallbackTicket_);
        if (!insideCallback) motionShake_.releaseAll();
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  } else {
    lock = std::unique_lock(motionMutex_);
  }
  {
    std::lock_guard pending(pendingMutex_);
    pendingMotion_.reset();
  }
  motion_ = {callback, user};
  detector_.clear();
  std::lock_guard target(targetMutex_);
  motionCopy_ = motion_;
}

void VideoObject::disableMotion() {
  {
    auto lock = lockReleasing(motionMutex_, motionShake_, nullptr);
    {
      std::lock_guard pending(pendingMutex_);
      pendingMotion_.reset();
    }
    motion_ = {};
    detector_.clear();
    std::lock_guard target(targetMutex_);
    motionCopy_ = {};
  }
  motionEnabled_.store(false);
}

// ---- Settings -----------------------------------------------------------------------------

bool VideoObject::setRoi(const KelvoRect& roi) {
  int32_t w = -1, h = -1;
  if (!streamSize(w, h)) return false;
  {
    std::lock_guard lock(settingsMutex_);
    if (!settings_.setRoi(roi, settings_.orientedWidth(w, h), settings_.orientedHeight(w, h)))
      return false;
  }
  rerender(false);
  return true;
}

void VideoObject::resetRoi() {
  int32_t w = 0, h = 0;
  streamSize(w, h);
  {
    std::lock_guard lock(settingsMutex_);
    settings_.resetRoi(settings_.orientedWidth(w, h), settings_.orientedHeight(w, h));
  }
  rerender(false);
}

void VideoObject::step(OrientationStep s) {
  int32_t w = 0, h = 0;
  streamSize(w, h);
  {
    std::lock_guard lock(settingsMutex_);
    settings_.step(s, settings_.orientedWidth(w, h), settings_.orientedHeight(w, h));
  }
  rerender(true);
}

void VideoObject::enableFilter(int32_t code, std::optional<int> thresholdLevel) {
  {
    std::lock_guard lock(settingsMutex_);
    if (thresholdLevel) settings_.setThresholdLevel(*thresholdLevel);
    settings_.enableFilter(code);
  }
  rerender(false);
}

void VideoObject::disableFilter(int32_t code) {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.disableFilter(code);
  }
  rerender(false);
}

void VideoObject::setDetectMode(int32_t mode) {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.setDetectMode(mode);
  }
  rerender(false);
}

KelvoWatermark* VideoObject::addWatermark(const WatermarkInfo& info) {
  KelvoWatermark* added;
  {
    std::lock_guard lock(settingsMutex_);
    added = settings_.overlays().addWatermark(info);
  }
  if (added) rerender(false);
  return added;
}

void VideoObject::removeWatermark(KelvoWatermark* watermark) {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.overlays().removeWatermark(watermark);
  }
  rerender(false);
}

void VideoObject::clearWatermarks() {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.overlays().clearWatermarks();
  }
  rerender(false);
}

KelvoDateStamp* VideoObject::addDate(const DateInfo& info) {
  KelvoDateStamp* added;
  {
    std::lock_guard lock(settingsMutex_);
    added = settings_.overlays().addDate(info);
  }
  if (added) rerender(false);
  return added;
}

void VideoObject::removeDate(KelvoDateStamp* date) {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.overlays().removeDate(date);
  }
  rerender(false);
}

void VideoObject::clearDates() {
  {
    std::lock_guard lock(settingsMutex_);
    settings_.overlays().clearDates();
  }
  rerender(false);
}

void VideoObject::rerender(bool withRoi) {
  if (!displayTarget().callback) return;
  ImagePtr clone;
  int32_t index;
  {
    std::lock_guard lock(frameMutex_);
    if (!current_) return;
    clone.reset(iCloneImage(current_.get()));
    index = currentIndex_;
  }
  if (!clone) return;
  DisplayRendering rendering;
  KelvoRect rect{-1, -1, -1, -1};
  {
    std::lock_guard lock(settingsMutex_);
    rendering = settings_.renderForDisplay(std::move(clone));
    if (withRoi && settings_.roiSet()) rect = settings_.roi();
  }
  if (!rendering.image) return;
  sendFrame(WM_VIDEO_REFRESH, std::move(rendering), index, rect, refreshShake_);
}

// ---- Capture ------------------------------------------------------------------------------

ImagePtr VideoObject::captureImage() {
  ImagePtr clone;
  {
    std::lock_guard lock(frameMutex_);
    if (!current_) return nullptr;
    clone.reset(iCloneImage(current_.get()));
  }
  if (!clone) return nullptr;
  std::lock_guard lock(settingsMutex_);
  auto images = settings_.renderForCapture(std::move(clone), false);
  if (images.empty()) return nullptr;
  return std::move(images.front());
}

std::vector<ImagePtr> VideoObject::captureImages() {
  ImagePtr clone;
  {
    std::lock_guard lock(frameMutex_);
    if (!current_) return {};
    clone.reset(iCloneImage(current_.get()));
  }
  if (!clone) return {};
  std::lock_guard lock(settingsMutex_);
  return settings_.renderForCapture(std::move(clone), true);
}

}  // namespace kelvo
