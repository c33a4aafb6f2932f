// SPDX-License-Identifier: MIT
// VideoObject: the processed video of one device, behind a KelvoVideo handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/notifier.h"
#include "kelvo/device.h"
#include "kelvo/video.h"
#include "video/handshake.h"
#include "video/image_ptr.h"
#include "video/motion_detector.h"
#include "video/video_settings.h"

namespace kelvo {

// A processed frame on its way to the display target; freed by the notifier's handler (or its
// disposer when the message is never handled).
struct FrameMessage {
  KelvoImage* image = nullptr;
  int32_t index = -1;
  KelvoRect rect{-1, -1, -1, -1};  // all -1: no rectangle
  std::vector<DetectedQuad> regions;
  uint64_t ticket = 0;  // the sender's wait
};

class VideoObject {
 public:
  // Starts the device's preview; null when it cannot be started.
  static std::unique_ptr<VideoObject> create(KelvoDevice* device, VideoReadyCallback ready,
                                             void* readyUser, VideoStillCallback still,
                                             void* stillUser);
  ~VideoObject();
  VideoObject(const VideoObject&) = delete;
  VideoObject& operator=(const VideoObject&) = delete;

  KelvoVideo* handle() { return reinterpret_cast<KelvoVideo*>(this); }
  static VideoObject* from(KelvoVideo* video) { return reinterpret_cast<VideoObject*>(video); }

  bool isCreatingThread() const { return notifier_->isOwnerThread(); }
  KelvoDevice* device() const { return device_; }

  // Stops the display, motion detection and the preview and frees the object. Called inside one
  // of the object's own callbacks, the freeing waits until that callback has returned.
  void release();

  void startShow(ShowFrameCallback callback, void* user);
  void stopShow();

  // Oriented size of the video; nullopt when the device reports no stream format.
  std::optional<std::pair<int32_t, int32_t>> videoSize();

  // Setting changes: each runs under the settings lock and then re-renders to the display.
  bool setRoi(const KelvoRect& roi);
  void resetRoi();
  void step(OrientationStep step);
  void enableFilter(int32_t code, std::optional<int> thresholdLevel = std::nullopt);
  void disableFilter(int32_t code);
  void setDetectMode(int32_t mode);
  KelvoWatermark* addWatermark(const WatermarkInfo& info);
  void removeWatermark(KelvoWatermark* watermark);
  void clearWatermarks();
  KelvoDateStamp* addDate(const DateInfo& info);
  void removeDate(KelvoDateStamp* date);
  void clearDates();

  void enableMotion(MoveDetectCallback callback, void* user);
  void disableMotion();

  // The frame handler: the device's streaming thread calls it for every 24-bit frame (rows
  // bottom-up); the benchmark feeds frames to it directly.
  void handleFrame(int32_t index, int32_t width, int32_t height, int32_t stride,
                   const unsigned char* data);

  // Captures: null / empty before the first frame.
  ImagePtr captureImage();
  std::vector<ImagePtr> captureImages();

 private:
  struct DisplayTarget {
    ShowFrameCallback callback = nullptr;
    void* user = nullptr;
  };
  struct MotionTarget {
    MoveDetectCallback callback = nullptr;
    void* user = nullptr;
  };

  VideoObject(KelvoDevice* device, VideoReadyCallback ready, void* readyUser,
              VideoStillCallback still, void* stillUser);

  static void KELVO_CALL onFrame(KelvoDevice* device, int32_t index, int32_t width, int32_t height,
                                 int32_t stride, int32_t bpp, const unsigned char* data,
                                 void* user);
  static void KELVO_CALL onStill(KelvoDevice* device, void* user);
  void motionDecision(int32_t difference, const KelvoImage* comparison);
  void displayStep(int32_t index);

  // The notifier's side, on the creating thread.
  void handleMessage(const Message& message);
  void dispatch(const Message& message);
  void disposeMessage(const Message& message);
  void handleFrameMessage(FrameMessage* m, bool refresh);
  void handleMove(uint64_t ticket);

  // Re-renders the current frame to the display, if one is attached. withRoi: the change was a
  // rotation, flip or mirror, so the ROI goes along when it is set.
  void rerender(bool withRoi);
  void sendFrame(uint32_t id, DisplayRendering rendering, int32_t index, const KelvoRect& rect,
                 Handshake& handshake);

  DisplayTarget displayTarget() const;
  MotionTarget motionTarget() const;
  // Locks that the streaming thread may hold while it waits for this (creating) thread: taken
  // here without ever blocking on that wait.
  std::unique_lock<std::mutex> lockReleasing(std::mutex& mutex, Handshake& a, Handshake* b);
  void applyPendingMotion();
  bool streamSize(int32_t& width, int32_t& height);

  KelvoDevice* device_;
  const VideoReadyCallback ready_;
  void* const readyUser_;
  const VideoStillCallback still_;
  void* const stillUser_;
  std::unique_ptr<Notifier> notifier_;
  bool previewing_ = false;

  // Lock order: motion lock before frame lock; display lock before settings lock. The creating
  // thread never blocks on the motion or display lock while the streaming thread may wait for it.
  std::mutex motionMutex_;    // guards motion_, detector_ (the motion lock)
  std::mutex frameMutex_;     // guards current_, currentIndex_ (the frame lock); the streaming
                              // thread, the only writer, also reads them without it
  std::mutex displayMutex_;   // the display lock: held by the frame handler for its display step
  std::mutex settingsMutex_;  // guards settings_ (the settings lock)
  mutable std::mutex targetMutex_;  // leaf: guards display_ and motionCopy_ for the handler
  std::mutex pendingMutex_;         // leaf: guards pendingMotion_

  ImagePtr current_;
  int32_t currentIndex_ = -1;
  // Frame buffers to reuse for the next current frame (made at creation, then the frame before
  // last); streaming thread only once the preview runs.
  std::vector<ImagePtr> spares_;
  VideoSettings settings_;
  MotionTarget motion_;
  MotionDetector detector_;

  DisplayTarget display_;
  MotionTarget motionCopy_;
  std::atomic<bool> showing_{false};
  std::atomic<bool> motionEnabled_{false};

  // A motion enable made on the creating thread while the streaming thread held the motion lock
  // waiting for that thread: applied by the streaming thread when its wait ends.
  std::optional<MotionTarget> pendingMotion_;

  Handshake displayShake_;  // WM_VIDEO_FRAME handled
  Handshake refreshShake_;  // WM_VIDEO_REFRESH handled
  Handshake motionShake_;   // WM_VIDEO_MOVE handled

  void shutDown();

  // Only on the creating thread.
  int handlerDepth_ = 0;         // handlers of this object running now (callbacks may nest)
  bool deleteWhenIdle_ = false;  // released inside a callback: freed when the handler returns
  int32_t lastShown_ = -1;
  uint64_t motionCallbackTicket_ = 0;  // the WM_VIDEO_MOVE whose callback runs now
};

}  // namespace kelvo
